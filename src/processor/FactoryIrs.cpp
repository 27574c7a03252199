#include "processor/FactoryIrs.h"

namespace dunmere
{
const std::array<FactoryIrRow, factoryIrCount>& factoryIrTable()
{
    static constexpr const char* other = "Other";
    static constexpr const char* orange = "Orange PPC212V";
    static const std::array<FactoryIrRow, factoryIrCount> table { {
        { other, "COOKIE MONSTER", "01-cookie-monster.wav", false },
        { other, "DARTH GENOCIDER", "02-darth-genocider.wav", false },
        { other, "KITTEN SLAYER", "03-kitten-slayer.wav", false },
        { other, "KAIJU TAMER", "04-kaiju-tamer.wav", false },
        { other, "ICEBURN SUICIDE", "05-iceburn-suicide.wav", false },
        { other, "VERTICAL LIP STABBER", "06-vertical-lip-stabber.wav", false },
        { other, "MANSLAUGHTER JOE", "07-manslaughter-joe.wav", false },
        { other, "BIG BUBBA", "08-big-bubba.wav", false },
        { other, "DEVILS CUNNILINGUS", "09-devils-cunnilingus.wav", false },
        { other, "OCTOBER 32TH", "10-october-32th.wav", false },
        { other, "WUMBO", "11-wumbo.wav", false },
        { other, "WORLD COLLIDER", "12-world-collider.wav", false },
        { other, "CANNIBAL CHOIR", "13-cannibal-choir.wav", false },
        { other, "CATHODE RAY FLESHBURN", "14-cathode-ray-fleshburn.wav", false },
        { other, "IMPALER JIM", "15-impaler-jim.wav", false },
        { other, "NACHO GUACAMOLE", "16-nacho-guacamole.wav", false },
        { other, "PICKLE PUNISHER", "17-pickle-punisher.wav", false },
        { other, "WASABI WARRIOR", "18-wasabi-warrior.wav", false },
        { other, "PESTO PALADIN", "19-pesto-paladin.wav", false },
        { other, "DON SPINACIO", "20-don-spinacio.wav", false },
        { other, "KILL DILL", "21-kill-dill.wav", false },
        { orange, "DARK MATTER", "02-dark-matter.wav", false },
        { orange, "ION CAVITY", "03-ion-cavity.wav", false },
        { orange, "EVENT HORIZON", "04-event-horizon.wav", false },
        { orange, "CORONAL FLARE", "06-coronal-flare.wav", false },
        { orange, "BROWN DWARF", "07-brown-dwarf.wav", false },
        { orange, "ACCRETION GAP", "08-accretion-gap.wav", false },
        { orange, "DUST CLOUD", "09-dust-cloud.wav", false },
        { orange, "BLUE SHIFT", "10-blue-shift.wav", false },
        { orange, "RED GIANT", "11-red-giant.wav", false },
        { orange, "PULSAR BEAM", "12-pulsar-beam.wav", false },
    } };
    return table;
}

bool isFactoryIrAvailable (int index, int productKind) noexcept
{
    if ((unsigned) index > 30u)
        return false;
    return factoryIrTable()[(size_t) index].forBass == (productKind == 1);
}

juce::File factoryIrFile (const juce::File& factoryFolder, int index)
{
    if (factoryFolder == juce::File() || index < 0 || index >= factoryIrCount)
        return {};
    const auto& row = factoryIrTable()[(size_t) index];
    return factoryFolder.getChildFile ("IRs").getChildFile (row.category).getChildFile (row.file);
}

bool factoryIrAvailable (const juce::File& factoryFolder, int index, int productKind)
{
    return isFactoryIrAvailable (index, productKind) && factoryIrFile (factoryFolder, index).existsAsFile();
}

std::shared_ptr<const juce::MemoryBlock> loadFactoryIr (const juce::File& factoryFolder, int index)
{
    const auto file = factoryIrFile (factoryFolder, index);
    auto bytes = std::make_shared<juce::MemoryBlock>();
    if (file.existsAsFile() && file.getSize() <= maxIrFileBytes && ! file.loadFileAsData (*bytes))
        bytes->reset();
    return bytes;
}
} // namespace dunmere
