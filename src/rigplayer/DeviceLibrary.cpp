#include "rigplayer/DeviceLibrary.h"

#include "modelfiles/Dodi.h"

#include <algorithm>
#include <filesystem>
#include <map>

namespace dunmere::device
{
namespace
{
using namespace corvanel::rigplayer;
using Pack = DeviceLibrary::Pack;

// Packs come from a file system that ignores case, so names are looked up without regard to it
// here too; children are taken in name order so that every file system gives the same library.
juce::Array<juce::File> childrenOf (const juce::File& folder)
{
    auto children = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*");
    std::sort (children.begin(), children.end(), [] (const juce::File& a, const juce::File& b) {
        const auto x = a.getFileName(), y = b.getFileName();
        const int c = x.compareIgnoreCase (y);
        return c != 0 ? c < 0 : x.compare (y) < 0;
    });
    return children;
}

juce::File childNamed (const juce::File& folder, const juce::String& name)
{
    const auto exact = folder.getChildFile (name);
    if (exact.exists())
        return exact;
    for (const auto& child : childrenOf (folder))
        if (child.getFileName().equalsIgnoreCase (name))
            return child;
    return {};
}

// Resolves a plain pack name part by part; nothing when a part is missing.
juce::File findInFolder (const juce::File& folder, const juce::String& name)
{
    auto at = folder;
    for (const auto& part : juce::StringArray::fromTokens (name, "/", ""))
    {
        at = childNamed (at, part);
        if (at == juce::File())
            return {};
    }
    return at;
}

// True when the target, with every link resolved, lies inside the folder.
bool staysInside (const juce::File& folder, const juce::File& target)
{
    std::error_code ec;
    const auto root = std::filesystem::canonical (folder.getFullPathName().toStdString(), ec);
    if (ec)
        return false;
    const auto real = std::filesystem::canonical (target.getFullPathName().toStdString(), ec);
    if (ec)
        return false;
    const auto rel = real.lexically_relative (root);
    return ! rel.empty() && *rel.begin() != ".." && rel != ".";
}

std::vector<std::byte> readStream (juce::InputStream& in, juce::int64 maxBytes, juce::String* whyNot, juce::int64 expected = 0)
{
    std::vector<std::byte> bytes;
    bytes.reserve ((size_t) std::clamp<juce::int64> (expected, 0, maxBytes));
    std::byte chunk[65536];
    for (;;)
    {
        const int got = in.read (chunk, (int) sizeof (chunk));
        if (got <= 0)
            break;
        if ((juce::int64) bytes.size() + got > maxBytes)
        {
            if (whyNot != nullptr)
                *whyNot = "larger than " + juce::String (maxBytes) + " bytes";
            return {};
        }
        bytes.insert (bytes.end(), chunk, chunk + got);
    }
    return bytes;
}

std::vector<std::byte> readFileCapped (const juce::File& file, juce::int64 maxBytes, juce::String* whyNot)
{
    if (! file.existsAsFile())
    {
        if (whyNot != nullptr)
            *whyNot = "not found";
        return {};
    }
    if (file.getSize() > maxBytes)
    {
        if (whyNot != nullptr)
            *whyNot = "larger than " + juce::String (maxBytes) + " bytes";
        return {};
    }
    juce::FileInputStream in (file);
    if (! in.openedOk())
    {
        if (whyNot != nullptr)
            *whyNot = "cannot be opened";
        return {};
    }
    return readStream (in, maxBytes, whyNot, file.getSize());
}

bool hasPackageName (const juce::File& file)
{
    return file.getFileName().endsWithIgnoreCase (".dunrig.zip");
}

bool hasCaptureExtension (const juce::File& file)
{
    return file.hasFileExtension ("neural;dodi");
}

juce::String text (const std::string& s) { return juce::String::fromUTF8 (s.data(), (int) s.size()); }

// The tags of a capture file from its first bytes only: the container header and its tag block.
std::map<std::string, std::string> captureTags (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};
    std::vector<uint8_t> head (10);
    const int got = in.read (head.data(), 10);
    if (got < 10 || ! corvanel::neural::isDodi (head.data(), head.size()) || head[4] != 2)
        return {};
    const size_t tagLength = head[8] | (size_t (head[9]) << 8);
    head.resize (10 + tagLength);
    if (in.read (head.data() + 10, (int) tagLength) != (int) tagLength)
        return {};
    return corvanel::neural::dodiHeaderTags (head.data(), head.size());
}

std::string tagOf (const std::map<std::string, std::string>& tags, const char* key)
{
    const auto it = tags.find (key);
    return it != tags.end() ? it->second : std::string {};
}

Pack captureFilePack (const juce::File& file, bool factory, const juce::StringArray& path)
{
    const auto tags = captureTags (file);
    Pack pack;
    pack.name = text (tagOf (tags, "gear_model")).trim();
    if (pack.name.isEmpty())
        pack.name = file.getFileNameWithoutExtension();
    pack.alias = text (tagOf (tags, "alias")).trim();
    pack.file = file;
    pack.isCaptureFile = true;
    pack.isFactory = factory;
    pack.toneType = toneTypeOf (tagOf (tags, "tone_type"));
    const auto slot = tags.count ("slot") != 0 ? tagOf (tags, "slot") : tagOf (tags, "gear_type");
    pack.slotKind = slotKindOf (slot);
    pack.path = path;
    pack.modified = file.getLastModificationTime().toMilliseconds();

    const auto label = pack.label().toStdString();
    RigStage stage;
    stage.kind = StageKind::Neural;
    stage.kindText = "neural";
    stage.toneType = tagOf (tags, "tone_type");
    stage.circuit = tagOf (tags, "device");
    stage.captures.name = label;
    CaptureFile capture;
    capture.file = file.getFileName().toStdString();
    stage.captures.captures.push_back (std::move (capture));
    pack.rig.name = label;
    pack.rig.stages.push_back (std::move (stage));
    return pack;
}

std::optional<Pack> rigPack (const juce::File& file, bool isPackage, bool factory, const juce::StringArray& path)
{
    Pack pack;
    pack.file = file;
    pack.isPackage = isPackage;
    pack.isFactory = factory;
    pack.path = path;
    const auto bytes = readPackFile (pack, "rig.json", kMaxRigJsonBytes);
    if (bytes.empty())
        return std::nullopt;
    bool accepted = false;
    pack.rig = parseRigDescription (std::string_view (reinterpret_cast<const char*> (bytes.data()), bytes.size()), accepted);
    if (! accepted || pack.rig.stages.empty())
        return std::nullopt;

    pack.alias = text (pack.rig.name).trim();
    pack.name = file.getFileName().upToFirstOccurrenceOf (".", false, false).trim();
    if (pack.name.isEmpty())
        pack.name = pack.alias;
    pack.rigId = text (pack.rig.rigId).trim();
    pack.familyId = text (pack.rig.familyId).trim();
    pack.modified = file.getLastModificationTime().toMilliseconds();
    if (const auto* stage = firstActiveStage (pack.rig))
    {
        pack.toneType = toneTypeOf (stage->toneType);
        pack.slotKind = slotKindOf (stage->slot);
    }
    return pack;
}

void scanFolder (const juce::File& folder, bool factory, const juce::StringArray* admitted, const juce::StringArray& path,
                 int levelsLeft, std::vector<Pack>& out)
{
    for (const auto& child : childrenOf (folder))
    {
        if (admitted != nullptr && ! admitted->contains (child.getFileName(), true))
            continue;
        const bool isPackage = child.existsAsFile() && hasPackageName (child);
        const bool isRigFolder = child.isDirectory() && childNamed (child, "rig.json").existsAsFile();
        if (isPackage || isRigFolder)
        {
            if (auto pack = rigPack (child, isPackage, factory, path))
                out.push_back (std::move (*pack));
        }
        else if (child.existsAsFile() && hasCaptureExtension (child))
        {
            out.push_back (captureFilePack (child, factory, path));
        }
        else if (child.isDirectory() && levelsLeft > 0)
        {
            auto deeper = path;
            deeper.add (child.getFileName());
            scanFolder (child, factory, admitted, deeper, levelsLeft - 1, out);
        }
    }
}

// Whether a later pack of the same rig id takes the place of an earlier one.
bool replaces (const Pack& later, const Pack& earlier)
{
    if (later.isFactory != earlier.isFactory)
        return later.isFactory;
    if (later.isFactory && later.path.isEmpty() != earlier.path.isEmpty())
        return ! later.path.isEmpty();
    if (later.modified != earlier.modified)
        return later.modified > earlier.modified;
    return later.name.compare (earlier.name) < 0;
}

std::vector<Pack> onePackPerRig (std::vector<Pack> packs)
{
    std::vector<Pack> kept;
    for (auto& pack : packs)
    {
        if (pack.isCaptureFile || pack.rigId.isEmpty())
        {
            kept.push_back (std::move (pack));
            continue;
        }
        const auto earlier = std::find_if (kept.begin(), kept.end(), [&] (const Pack& k) {
            return ! k.isCaptureFile && k.rigId == pack.rigId;
        });
        if (earlier == kept.end())
            kept.push_back (std::move (pack));
        else if (replaces (pack, *earlier))
            *earlier = std::move (pack);
    }
    return kept;
}

bool naturalLess (const juce::String& a, const juce::String& b) { return a.compareNatural (b, false) < 0; }

juce::StringArray wordsOf (const juce::String& label)
{
    auto words = juce::StringArray::fromTokens (label, " ", "");
    words.removeEmptyStrings();
    return words;
}

juce::String joined (const juce::StringArray& words, int from)
{
    return words.joinIntoString (" ", from);
}

// Family groups of the packs at `indices`, each one menu entry, in menu order.
std::vector<DeviceLibrary::Entry> familyEntries (const std::vector<Pack>& packs, const std::vector<int>& indices)
{
    std::vector<std::vector<int>> groups;
    std::map<juce::String, size_t> groupOfFamily;
    for (const int i : indices)
    {
        const auto& family = packs[(size_t) i].familyId;
        if (family.isEmpty())
        {
            groups.push_back ({ i });
            continue;
        }
        const auto [it, fresh] = groupOfFamily.try_emplace (family, groups.size());
        if (fresh)
            groups.emplace_back();
        groups[it->second].push_back (i);
    }

    std::vector<DeviceLibrary::Entry> entries;
    for (auto& members : groups)
    {
        std::stable_sort (members.begin(), members.end(), [&] (int a, int b) {
            const auto& x = packs[(size_t) a];
            const auto& y = packs[(size_t) b];
            if (x.toneType != y.toneType)
                return x.toneType < y.toneType;
            return naturalLess (x.label(), y.label());
        });

        std::vector<juce::StringArray> words;
        for (const int m : members)
            words.push_back (wordsOf (packs[(size_t) m].label()));
        int shared = 0;
        for (;; ++shared)
        {
            const bool allHave = std::all_of (words.begin(), words.end(), [&] (const juce::StringArray& w) {
                return shared < w.size() && w[shared] == words.front()[shared];
            });
            if (! allHave)
                break;
        }

        DeviceLibrary::Entry entry;
        entry.members = members;
        const auto& first = packs[(size_t) members.front()];
        if (shared > 0)
        {
            juce::StringArray lead;
            for (int w = 0; w < shared; ++w)
                lead.add (words.front()[w]);
            entry.label = joined (lead, 0);
        }
        else
            entry.label = first.familyId.isNotEmpty() ? first.familyId : first.label();

        juce::StringArray aliases;
        for (const int m : members)
            aliases.addIfNotAlreadyThere (packs[(size_t) m].alias);
        const bool distinctAliases = aliases.size() == (int) members.size() && ! aliases.contains ({});
        for (size_t k = 0; k < members.size(); ++k)
        {
            const auto& pack = packs[(size_t) members[k]];
            if (distinctAliases)
                entry.subLabels.add (pack.alias);
            else
            {
                const auto rest = joined (words[k], shared);
                entry.subLabels.add (rest.isNotEmpty() ? rest : pack.label());
            }
        }
        entries.push_back (std::move (entry));
    }
    std::stable_sort (entries.begin(), entries.end(),
                      [] (const DeviceLibrary::Entry& a, const DeviceLibrary::Entry& b) { return naturalLess (a.label, b.label); });
    return entries;
}

struct FolderNode
{
    std::vector<int> packs;
    std::map<juce::String, FolderNode> folders;
};

// User packs in sub-folders: a folder's entries (by label) before its sub-folders (by name).
void folderEntries (const std::vector<Pack>& packs, const FolderNode& node, const juce::StringArray& path,
                    std::vector<DeviceLibrary::Entry>& out)
{
    auto members = node.packs;
    std::stable_sort (members.begin(), members.end(),
                      [&] (int a, int b) { return naturalLess (packs[(size_t) a].label(), packs[(size_t) b].label()); });
    for (const int m : members)
    {
        DeviceLibrary::Entry entry;
        entry.label = packs[(size_t) m].label();
        entry.members = { m };
        entry.subLabels.add (entry.label);
        entry.folder = path;
        out.push_back (std::move (entry));
    }
    std::vector<const std::pair<const juce::String, FolderNode>*> folders;
    for (const auto& f : node.folders)
        folders.push_back (&f);
    std::stable_sort (folders.begin(), folders.end(), [] (auto* a, auto* b) {
        const int c = a->first.compareNatural (b->first, false);
        return c != 0 ? c < 0 : a->first.compare (b->first) < 0;
    });
    for (const auto* f : folders)
    {
        auto deeper = path;
        deeper.add (f->first);
        folderEntries (packs, f->second, deeper, out);
    }
}

DeviceLibrary inMenuOrder (std::vector<Pack> packs)
{
    std::vector<int> factoryTop, userTop;
    FolderNode tree;
    for (int i = 0; i < (int) packs.size(); ++i)
    {
        const auto& pack = packs[(size_t) i];
        if (pack.path.isEmpty())
            (pack.isFactory ? factoryTop : userTop).push_back (i);
        else
        {
            auto* node = &tree;
            for (const auto& part : pack.path)
                node = &node->folders[part];
            node->packs.push_back (i);
        }
    }

    std::vector<DeviceLibrary::Entry> entries = familyEntries (packs, factoryTop);
    for (auto& e : familyEntries (packs, userTop))
        entries.push_back (std::move (e));
    folderEntries (packs, tree, {}, entries);

    DeviceLibrary library;
    for (auto& entry : entries)
    {
        for (auto& m : entry.members)
        {
            library.packs.push_back (std::move (packs[(size_t) m]));
            m = (int) library.packs.size() - 1;
        }
    }
    library.entries = std::move (entries);
    return library;
}

float toneDefaultOf (const ToneControl& tone)
{
    const auto& key = ! tone.defaultValue.empty() ? tone.defaultValue : tone.reference;
    if (tone.sweep <= 0)
    {
        const auto n = tone.positions.size();
        for (size_t j = 0; j < n; ++j)
            if (tone.positions[j].value == key)
                return n < 2 ? 0.0f : (float) j / (float) (n - 1);
        return 0.5f;
    }
    const int step = smallIntOf (key);
    if (step < 0)
        return 0.5f;
    return std::clamp ((float) step / (float) tone.sweep, 0.0f, 1.0f);
}
} // namespace

std::vector<std::byte> readPackFile (const Pack& pack, const juce::String& fileName, juce::int64 maxBytes, juce::String* whyNot)
{
    if (pack.isCaptureFile)
        return readFileCapped (pack.file, maxBytes, whyNot);

    if (! isPlainPackName (fileName.toStdString()))
    {
        if (whyNot != nullptr)
            *whyNot = "not a plain file name inside the pack";
        return {};
    }

    if (pack.isPackage)
    {
        juce::ZipFile zip (pack.file);
        const auto* entry = zip.getEntry (fileName, true);
        if (entry == nullptr)
        {
            if (whyNot != nullptr)
                *whyNot = "not found";
            return {};
        }
        if (entry->uncompressedSize > maxBytes)
        {
            if (whyNot != nullptr)
                *whyNot = "larger than " + juce::String (maxBytes) + " bytes";
            return {};
        }
        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (*entry));
        if (in == nullptr)
        {
            if (whyNot != nullptr)
                *whyNot = "cannot be opened";
            return {};
        }
        // The stored size is not trusted: the read stops at the cap whatever the entry holds.
        return readStream (*in, maxBytes, whyNot, entry->uncompressedSize);
    }

    const auto file = findInFolder (pack.file, fileName);
    if (file == juce::File() || ! file.existsAsFile())
    {
        if (whyNot != nullptr)
            *whyNot = "not found";
        return {};
    }
    if (! staysInside (pack.file, file))
    {
        if (whyNot != nullptr)
            *whyNot = "not a plain file name inside the pack";
        return {};
    }
    return readFileCapped (file, maxBytes, whyNot);
}

DeviceLibrary buildDeviceLibrary (const DeviceFolders& folders, SlotKind slotKind)
{
    if (folders.devices != juce::File() && ! folders.devices.isDirectory())
        folders.devices.createDirectory();

    std::vector<Pack> packs;
    // A missing or empty sets list admits no factory device.
    if (folders.factory.isDirectory() && ! folders.factorySets.isEmpty())
        scanFolder (folders.factory, true, &folders.factorySets, {}, 0, packs);
    if (folders.devices.isDirectory())
        scanFolder (folders.devices, false, nullptr, {}, kDeviceFolderLevels, packs);

    packs.erase (std::remove_if (packs.begin(), packs.end(), [] (const Pack& p) { return p.slotKind == SlotKind::Other; }),
                 packs.end());
    packs = onePackPerRig (std::move (packs));
    if (slotKind != SlotKind::Any)
        packs.erase (std::remove_if (packs.begin(), packs.end(),
                                     [&] (const Pack& p) { return p.slotKind != slotKind && p.slotKind != SlotKind::Any; }),
                     packs.end());
    return inMenuOrder (std::move (packs));
}

DeviceDefaults chooseDefaultDevice (const DeviceFolders& folders, const juce::String& defaultLabel,
                                    const std::optional<juce::String>& preferredRigId, bool recompute)
{
    const auto library = buildDeviceLibrary (folders, SlotKind::Any);
    const auto& packs = library.packs;
    const auto indexWhere = [&] (auto&& test) {
        const auto it = std::find_if (packs.begin(), packs.end(), test);
        return it != packs.end() ? (int) (it - packs.begin()) : -1;
    };

    DeviceDefaults defaults;
    const int byLabel = indexWhere ([&] (const Pack& p) { return p.label() == defaultLabel; });
    int index = -1;
    // An empty id would pick the first pack without one, which no caller means.
    if (preferredRigId && preferredRigId->isNotEmpty())
        index = indexWhere ([&] (const Pack& p) { return p.rigId == *preferredRigId; });
    if (index < 0)
        index = std::max (byLabel, 0);
    defaults.deviceIndex = index;

    const int source = recompute ? index : byLabel;
    if (source < 0 || source >= (int) packs.size())
        return defaults;
    const auto& stages = packs[(size_t) source].rig.stages;
    const auto neural = std::find_if (stages.begin(), stages.end(), [] (const RigStage& s) { return s.kind == StageKind::Neural; });
    if (neural == stages.end())
        return defaults;

    for (size_t t = 0; t < std::min<size_t> (6, neural->tones.size()); ++t)
        defaults.toneDefaults[t] = toneDefaultOf (neural->tones[t]);

    size_t switches = 0;
    for (const auto& control : neural->captures.controls)
    {
        if (switches == defaults.switchDefaults.size())
            break;
        if (control.role == ControlRole::Gain || control.values.size() < 2)
            continue;
        const auto value = defaultValueOf (control);
        const auto at = std::find (control.values.begin(), control.values.end(), value);
        defaults.switchDefaults[switches++] = at != control.values.end() ? (int) (at - control.values.begin()) : 0;
    }
    return defaults;
}
} // namespace dunmere::device
