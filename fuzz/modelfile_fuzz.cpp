// Model file bytes from outside: JSON text or packed containers, in every reader.
#include "modelfiles/Dodi.h"
#include "modelfiles/ModelLoading.h"

#include <cstddef>
#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace corvanel::neural;
    std::unique_ptr<::neural::DSP> models[2];
    ModelSummary summary;
    try
    {
        const int n = loadModels(data, size, 2, models, summary);
        for (int i = 0; i < n; ++i)
        {
            // Run what was built a little, as the model stage would.
            models[i]->set_warm_up_on_reset(false);
            models[i]->reset(48000.0, 16);
            float in[16] = { 0.5f, -0.25f }, out[16] = {};
            float* ins[] = { in, in };
            float* outs[] = { out, out };
            if (models[i]->in_channels() <= 2 && models[i]->out_channels() <= 2)
                models[i]->process(ins, outs, 16);
        }
    }
    catch (const std::exception&)
    {
    }
    dodiHeaderTags(data, size);
    dodiToJson(data, size, 1 << 20);
    return 0;
}
