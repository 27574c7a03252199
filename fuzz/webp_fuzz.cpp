// Any bytes as an art picture: a null image with a reason, or a picture within the size limit
// whose every pixel is premultiplied.
#include "face/Picture.h"

#include <webp/decode.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Pictures that claim more than 16 million pixels are legal but only cost memory here (the
    // sanitizer's shadow of a 1 GiB canvas); their headers are still read by the decoder's check.
    WebPBitstreamFeatures features {};
    if (WebPGetFeatures (data, size, &features) == VP8_STATUS_OK && (std::int64_t) features.width * features.height > (1 << 24))
        return 0;
    juce::String reason;
    const auto image = dunmere::face::decodeWebP (data, size, &reason);
    if (! image.isValid())
    {
        if (reason.isEmpty())
            std::abort();
        return 0;
    }
    if (image.getWidth() > dunmere::face::largestWebPSide || image.getHeight() > dunmere::face::largestWebPSide)
        std::abort();
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
        {
            const auto* p = reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (x, y));
            const auto a = p->getAlpha();
            if (p->getRed() > a || p->getGreen() > a || p->getBlue() > a)
                std::abort();
        }
    return 0;
}
