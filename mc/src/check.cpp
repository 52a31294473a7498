/*
 * Turns the list of installed mods and the facts of one installation into findings for the player:
 * damaged files, mods for the wrong loader, duplicates, missing or unfitting dependencies, and
 * clashes. check_mods narrows the mods to the enabled ones, then to the Fabric ones that a client
 * loads, and builds a table from mod id to the mods that bring it. DependencyCheck walks those
 * mods against the table; it reports some findings at once and holds others back until the walk is
 * over, so its two finish steps must come last. The collected findings are then sorted and
 * stripped of repeats.
 */
#include "mc/check.hpp"

#include "text/unicode.hpp"
#include "mc/version.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <utility>

namespace mc {

namespace {

using Kind = ModMeta::Kind;

// One answer to "who brings this id". For a mod bundled inside another, the version is the bundled
// mod's own, while the name is that of the outer file, the one the player can see in the folder.
struct Provider {
    std::string version;
    std::string name; // display name of the mod file that brings it
};

// What is gathered for one absent id across the mods that ask for it, so that ten mods lacking the
// same library give one finding and not ten.
struct Missing {
    std::vector<std::string> requirers;
    std::vector<std::string> requirements;
};

std::string joined(std::span<std::string const> parts, std::string_view separator)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += separator;
        out += parts[i];
    }
    return out;
}

// The answers of every requirement against one version, as the rules below read them.
bool none_satisfied(std::string_view version, std::span<std::string const> requirements)
{
    // True for an empty list as well, since all_of holds over nothing. An empty list means "any
    // version", so callers have to rule it out first. Only a definite NoMatch counts: one
    // requirement with another answer makes this false.
    return std::ranges::all_of(requirements,
        [&](std::string const& r) { return requirement_matches(version, r) == RequirementMatch::NoMatch; });
}

// The strict counterpart of none_satisfied: an answer that is not a definite Match does not count
// here. Dependencies use the lenient test and clashes this one, so a version that cannot be judged
// leads to no finding in either case.
bool any_surely_satisfied(std::string_view version, std::span<std::string const> requirements)
{
    return std::ranges::any_of(requirements,
        [&](std::string const& r) { return requirement_matches(version, r) == RequirementMatch::Match; });
}

Problem problem(ProblemLevel level, std::string title, std::string fix, std::vector<std::string> mods)
{
    return Problem{level, std::move(title), std::move(fix), std::move(mods)};
}

bool is_forge_loader(LoaderKind loader)
{
    return loader == LoaderKind::Forge || loader == LoaderKind::NeoForge;
}

bool is_fabric_loader(LoaderKind loader)
{
    return loader == LoaderKind::Fabric || loader == LoaderKind::Quilt;
}

// Damage is reported whatever the loader is. A mismatch needs a loader known to be of the other
// family, so an installation with no loader or an unknown one gets no mismatch warnings here.
void check_kinds(std::vector<ModInfo const*> const& enabled, LoaderKind loader, std::vector<Problem>& out)
{
    for (ModInfo const* mod : enabled) {
        Kind kind = mod->meta.kind;
        std::string name = mod_display_name(*mod);
        if (kind == Kind::Broken) {
            out.push_back(problem(ProblemLevel::Stops, mod->file_name + " is damaged and cannot be read",
                "Download it again and replace the file.", {name}));
        } else if ((kind == Kind::Forge || kind == Kind::NeoForge) && is_fabric_loader(loader)) {
            out.push_back(problem(ProblemLevel::Warns, name + " is made for Forge, not for Fabric",
                "It will not load. Get the Fabric build of it, or remove it.", {name}));
        } else if ((kind == Kind::Fabric || kind == Kind::Quilt) && is_forge_loader(loader)) {
            out.push_back(problem(ProblemLevel::Warns, name + " is made for Fabric, not for Forge",
                "It will not load. Get the Forge build of it, or remove it.", {name}));
        }
    }
}

using ProviderTable = std::map<std::string, std::vector<Provider>, std::less<>>;

// Has to run over the whole list before any dependency is looked up, or the result would depend on
// the order of the files. An id gets an entry only together with its first provider, so no list in
// the table is empty; `provided` and `meant` call front() on that ground.
ProviderTable build_providers(std::vector<ModInfo const*> const& fabric)
{
    ProviderTable table;
    auto add = [&](std::string const& id, std::string const& version, std::string const& name) {
        if (!id.empty())
            table[id].push_back(Provider{version, name});
    };
    for (ModInfo const* mod : fabric) {
        std::string name = mod_display_name(*mod);
        FabricMeta const& meta = mod->meta.fabric;
        add(meta.id, meta.version, name);
        for (auto const& id : meta.provides)
            add(id, meta.version, name);
        // Bundled mods satisfy dependencies just as mods of their own do, so their ids and their
        // `provides` are entered too.
        for (FabricMeta const& inner : mod->nested) {
            add(inner.id, inner.version, name);
            for (auto const& id : inner.provides)
                add(id, inner.version, name);
        }
    }
    return table;
}

// Groups by the mod's own id alone. Bundled mods and `provides` are left out, because two mods
// that carry the same library are not copies of each other. Mods without an id are skipped, or
// they would all fall into one group.
void check_copies(std::vector<ModInfo const*> const& fabric, std::vector<Problem>& out)
{
    std::map<std::string, std::vector<ModInfo const*>> copies;
    for (ModInfo const* mod : fabric)
        if (!mod->meta.fabric.id.empty())
            copies[mod->meta.fabric.id].push_back(mod);
    for (auto const& [id, list] : copies) {
        if (list.size() < 2)
            continue;
        std::string name = mod_display_name(*list.front());
        std::vector<std::string> files;
        for (ModInfo const* mod : list)
            files.push_back(mod->file_name);
        out.push_back(problem(ProblemLevel::Warns, name + " is in the folder " + std::to_string(list.size()) + " times",
            "Keep the newest and remove the rest: " + joined(files, ", ") + ".", {name}));
    }
}

// What the installation itself has that a mod may ask for by id.
struct Subject {
    std::string_view name;
    std::optional<std::string> value; // nothing when the installation does not say
};

// These ids are answered by the installation and not by a mod file. `depends` asks here before it
// looks at the provider table, so "java" or "minecraft" is never reported as a missing mod. A
// Subject without a value means the id is known but its version is not.
std::optional<Subject> subject_of(std::string_view id, InstallationFacts const& facts)
{
    if (id == "java")
        return Subject{"Java",
            facts.javaMajor ? std::optional<std::string>(std::to_string(*facts.javaMajor)) : std::nullopt};
    if (id == "minecraft")
        return Subject{"Minecraft", facts.gameVersion};
    if (id == "fabricloader" || id == "fabric-loader")
        return Subject{"Fabric Loader", facts.loaderVersion};
    return std::nullopt;
}

// Dependencies on these ids are passed over entirely: they are neither reported as missing nor
// compared by version, even when a provider is installed.
bool is_ignored_dependency(std::string_view id)
{
    return id == "quilt_base" || id == "quilt_loader" || id == "mixinextras";
}

// The state of one walk over the Fabric mods. The first three members are references to the
// caller's objects, which must outlive this one. `minecraft` and `missing` hold what can be worded
// only once every mod has been seen; finish_minecraft and finish_missing move it to `out`. The
// initializer in check_mods relies on the order of the members.
struct DependencyCheck {
    InstallationFacts const& facts;
    ProviderTable const& providers;
    std::vector<Problem>& out;
    std::vector<Problem> minecraft;
    std::map<std::string, Missing> missing;

    void subject(Subject const& s, std::string const& name, std::span<std::string const> reqs)
    {
        // Silence is the answer to doubt: no known version, a loader outside the Fabric family, or
        // no stated requirement gives no finding. The test for empty requirements must come before
        // none_satisfied, which would be true for them.
        if (!s.value || !is_fabric_loader(facts.loader) || reqs.empty() || !none_satisfied(*s.value, reqs))
            return;
        std::string title = name + " is made for " + std::string(s.name) + " " + join_alternatives(reqs)
            + ", this installation has " + *s.value;
        // Held back rather than reported, since finish_minecraft decides by their number whether
        // they are listed one by one. The comparison relies on the exact name that subject_of
        // sets.
        if (s.name == "Minecraft") {
            minecraft.push_back(problem(ProblemLevel::Stops, std::move(title),
                "Get the build of " + name + " for Minecraft " + *s.value + ", or remove it.", {name}));
        } else if (s.name == "Java") {
            out.push_back(problem(ProblemLevel::Stops, std::move(title),
                "This installation's Java is too old for " + name + ". Use a newer game version, or remove the mod.",
                {name}));
        } else {
            out.push_back(problem(ProblemLevel::Stops, std::move(title),
                "Update Fabric Loader for this installation (run the Fabric installer again).", {name}));
        }
    }

    void provided(std::vector<Provider> const& list, std::string const& name, std::span<std::string const> reqs)
    {
        if (reqs.empty())
            return;
        // One provider that may fit is enough. If an id is brought in versions 1.0 and 2.0 and the
        // mod needs 2.0, the second ends the search without a finding. Only when all of them
        // definitely fail is the first one named in the message.
        for (Provider const& p : list)
            if (!none_satisfied(p.version, reqs))
                return;
        Provider const& first = list.front();
        out.push_back(problem(ProblemLevel::Stops,
            name + " needs " + first.name + " " + join_alternatives(reqs) + ", but " + first.version + " is installed",
            "Update " + first.name + " or " + name + " so the versions fit each other.", {name, first.name}));
    }

    // A mod is recorded as a requirer even when it states no version.
    void absent(std::string const& id, std::string const& name, std::span<std::string const> reqs)
    {
        Missing& entry = missing[id];
        entry.requirers.push_back(name);
        for (std::string const& r : reqs) {
            // "*" narrows nothing, so it is left out; if nothing else was asked, the list stays
            // empty and the advice mentions no version. Repeats are found by exact text, so two
            // spellings of the same range both stay.
            if (text::trim(r) == "*" || std::ranges::find(entry.requirements, r) != entry.requirements.end())
                continue;
            entry.requirements.push_back(r);
        }
    }

    // The order of the branches matters: the installation's own ids first, then the ignored ones,
    // then installed mods, and only what is left counts as missing.
    void depends(ModInfo const& mod)
    {
        std::string name = mod_display_name(mod);
        for (ModDependency const& dep : mod.meta.fabric.depends) {
            if (auto s = subject_of(dep.id, facts)) {
                subject(*s, name, dep.versions);
            } else if (is_ignored_dependency(dep.id)) {
                continue;
            } else if (auto found = providers.find(dep.id); found != providers.end()) {
                provided(found->second, name, dep.versions);
            } else {
                absent(dep.id, name, dep.versions);
            }
        }
    }

    // The provider an entry of `breaks` or `conflicts` means, when one is installed.
    Provider const* meant(ModDependency const& dep) const
    {
        auto found = providers.find(dep.id);
        if (found == providers.end())
            return nullptr;
        // No versions means that every version is meant, so the first provider will do.
        if (dep.versions.empty())
            return &found->second.front();
        for (Provider const& p : found->second)
            if (any_surely_satisfied(p.version, dep.versions))
                return &p;
        return nullptr;
    }

    void against(ModInfo const& mod)
    {
        std::string name = mod_display_name(mod);
        for (ModDependency const& dep : mod.meta.fabric.breaks) {
            Provider const* p = meant(dep);
            // A mod may itself provide or bundle the id it declares itself against, and must not
            // be reported as clashing with itself. The comparison is by display name, which
            // bundled mods share with their outer file.
            if (p && p->name != name)
                out.push_back(problem(ProblemLevel::Stops, name + " does not work with " + p->name + " " + p->version,
                    "Remove one of the two, or look for a version of " + p->name + " that " + name + " accepts.",
                    {name, p->name}));
        }
        for (ModDependency const& dep : mod.meta.fabric.conflicts) {
            Provider const* p = meant(dep);
            if (p && p->name != name)
                out.push_back(problem(ProblemLevel::Warns, name + " and " + p->name + " get along badly",
                    "The game starts, but expect glitches. Remove one if something looks wrong.", {name, p->name}));
        }
    }

    // Many mods made for another game version mean the player picked the wrong installation: one finding
    // says that better than a list of them.
    void finish_minecraft()
    {
        // Three such mods give three findings of their own; four give a single one that begins
        // with "4 mods are made for another Minecraft version than".
        if (minecraft.size() < 4) {
            std::ranges::move(minecraft, std::back_inserter(out));
            return;
        }
        std::vector<std::string> names;
        for (Problem const& p : minecraft)
            names.insert(names.end(), p.mods.begin(), p.mods.end());
        std::string title = std::to_string(names.size()) + " mods are made for another Minecraft version than "
            + facts.gameVersion.value_or("");
        out.push_back(problem(ProblemLevel::Stops, std::move(title),
            "These mods belong to another installation. Pick that one in the launcher, or swap the mods for builds "
            "made for this version.",
            std::move(names)));
    }

    void finish_missing()
    {
        for (auto const& [id, entry] : missing) {
            std::string words = join_alternatives(entry.requirements);
            std::string who = list_in_words(entry.requirers);
            // Compares with the very text that join_alternatives returns when there is nothing to
            // describe. The two literals must stay the same, or the advice would read "Add version
            // any version".
            std::string fix = words == "any version" ? "Needed by " + who + ". Add it to the mods folder."
                                                     : "Needed by " + who + ". Add version " + words + " to the mods folder.";
            out.push_back(problem(ProblemLevel::Stops, friendly_mod_name(id) + " is missing", std::move(fix),
                entry.requirers));
        }
    }
};

}

std::string_view problem_level_text(ProblemLevel level)
{
    return level == ProblemLevel::Stops ? "stops" : "warns";
}

InstallationFacts installation_facts(Installation const& installation)
{
    return InstallationFacts{installation.loader, installation.gameVersion, installation.loaderVersion,
        installation.javaMajor};
}

// For a Fabric mod the declared name comes first, then its id. Other kinds, and Fabric mods with
// neither, go by file name.
std::string mod_display_name(ModInfo const& mod)
{
    if (mod.meta.kind == Kind::Fabric) {
        if (!mod.meta.fabric.name.empty())
            return mod.meta.fabric.name;
        if (!mod.meta.fabric.id.empty())
            return mod.meta.fabric.id;
    }
    constexpr std::string_view disabled = ".disabled";
    constexpr std::string_view jar = ".jar";
    std::string_view name = mod.file_name;
    // The suffixes come off from the outside in, repeated ones too: "a.jar.disabled.disabled"
    // becomes "a.jar" and then "a". The match is case-sensitive.
    while (name.ends_with(disabled))
        name.remove_suffix(disabled.size());
    while (name.ends_with(jar))
        name.remove_suffix(jar.size());
    return std::string(name);
}

// Only an id is known of a mod that is not installed, so a readable name is made from it. Ids
// outside the table are split at hyphens and underscores and each piece is capitalized:
// "better-tool_tips" becomes "Better Tool Tips".
std::string friendly_mod_name(std::string_view id)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> known{{
        {"fabric", "Fabric API"},
        {"fabric-api", "Fabric API"},
        {"modmenu", "Mod Menu"},
        {"cloth-config", "Cloth Config"},
        {"cloth-config2", "Cloth Config"},
        {"yet_another_config_lib_v3", "YetAnotherConfigLib"},
    }};
    for (auto const& [key, name] : known)
        if (key == id)
            return std::string(name);

    std::string out;
    std::size_t start = 0;
    // The last piece sets `end` to the size, so `start` becomes size + 1 and the loop ends. Empty
    // pieces, as in "a--b", add no space.
    while (start <= id.size()) {
        std::size_t end = id.find_first_of("-_", start);
        if (end == std::string_view::npos)
            end = id.size();
        std::string_view piece = id.substr(start, end - start);
        if (!piece.empty()) {
            // The first letter may take several UTF-8 bytes and must be raised as a whole. Bytes
            // that do not decode are taken one at a time.
            auto first = text::decode_utf8(piece);
            std::size_t length = first ? first->length : 1;
            if (!out.empty())
                out += ' ';
            out += text::to_upper(piece.substr(0, length));
            out += piece.substr(length);
        }
        start = end + 1;
    }
    return out;
}

std::string join_alternatives(std::span<std::string const> requirements)
{
    std::vector<std::string> words = describe_requirements(requirements);
    return words.empty() ? std::string("any version") : joined(words, " or ");
}

// Names at most two and counts the rest: five names read "A, B and 3 more".
std::string list_in_words(std::span<std::string const> names)
{
    switch (names.size()) {
    case 0:
        return {};
    case 1:
        return names[0];
    case 2:
        return names[0] + " and " + names[1];
    default:
        return names[0] + ", " + names[1] + " and " + std::to_string(names.size() - 2) + " more";
    }
}

// `enabled` and `fabric` hold pointers into `mods`, and the findings hold copies of the text, so
// the result does not depend on `mods` afterwards.
std::vector<Problem> check_mods(std::span<ModInfo const> mods, InstallationFacts const& installation)
{
    std::vector<Problem> out;

    std::vector<ModInfo const*> enabled;
    for (ModInfo const& mod : mods)
        if (!mod.disabled)
            enabled.push_back(&mod);

    check_kinds(enabled, installation.loader, out);

    // Server-only mods are never loaded by the game, so nothing they ask for matters here.
    std::vector<ModInfo const*> fabric;
    for (ModInfo const* mod : enabled)
        if (mod->meta.kind == Kind::Fabric && mod->meta.fabric.environment != "server")
            fabric.push_back(mod);
    if (installation.loader == LoaderKind::NoLoader && !fabric.empty())
        out.push_back(problem(ProblemLevel::Warns, "This installation has no mod loader",
            "None of these mods will load. Pick a Fabric installation in the launcher.", {}));

    ProviderTable providers = build_providers(fabric);
    check_copies(fabric, out);

    // An unknown loader still gets the checks between mods, while `subject` stays silent for it.
    // With no loader at all, the single warning above stands in for them.
    bool fabric_like = is_fabric_loader(installation.loader) || installation.loader == LoaderKind::Unknown;
    if (fabric_like && !fabric.empty()) {
        DependencyCheck deps{installation, providers, out, {}, {}};
        for (ModInfo const* mod : fabric) {
            deps.depends(*mod);
            deps.against(*mod);
        }
        deps.finish_minecraft();
        deps.finish_missing();
    }

    // The order must not hang on the order of the files. unique removes only neighbours, so it has
    // to come after the sort.
    std::ranges::stable_sort(out, [](Problem const& a, Problem const& b) {
        if (a.level != b.level)
            return a.level < b.level;
        return a.title < b.title;
    });
    auto repeats = std::ranges::unique(out);
    out.erase(repeats.begin(), repeats.end());
    return out;
}

}
