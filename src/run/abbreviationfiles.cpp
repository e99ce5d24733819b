/*
 * Finds the abbreviation file beside a source by listing the source's directory and comparing
 * names, since the letter case of the ending is not known beforehand. The opener handed out does
 * this search when it is called, not when it is made, and gives nothing when no file is found.
 */
#include "run/abbreviationfiles.h"

#include "run/includefiles.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include <dirent.h>

namespace {

std::string lowerCase(std::string text)
{
    // The character is taken as unsigned because std::tolower is undefined for negative values,
    // which bytes beyond ASCII can be in a plain char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The names in `directory` (the current one when empty).
std::vector<std::string> namesIn(const std::string& directory)
{
    std::vector<std::string> names;
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(directory.empty() ? "." : directory.c_str()),
                                                      ::closedir);
    // A directory that can't be listed counts as one without names, so the source simply has no
    // abbreviation file.
    if (!listing)
        return names;
    while (const dirent* entry = ::readdir(listing.get()))
        names.emplace_back(entry->d_name);
    return names;
}

} // namespace

std::optional<std::string> abbreviationPath(const std::string& sourcePath)
{
    const std::string directory = directoryOf(sourcePath);
    const std::size_t slash = sourcePath.rfind('/');
    const std::string name = slash == std::string::npos ? sourcePath : sourcePath.substr(slash + 1);
    const std::string lower = lowerCase(name);
    std::size_t stem = 0;
    if (endsWith(lower, ".dsl.dz"))
        stem = name.size() - 7;
    else if (endsWith(lower, ".dsl"))
        stem = name.size() - 4;
    else
        return std::nullopt;
    std::vector<std::string> found;
    for (const std::string& candidate : namesIn(directory)) {
        // The stem must match byte for byte; letter case is ignored in the rest alone. For
        // \"En-Ru.dsl.dz\" the stem is 12 - 7 = 5 bytes, so \"En-Ru_ABRV.dsl\" fits and
        // \"en-ru_abrv.dsl\" does not.
        if (candidate.size() <= stem || candidate.compare(0, stem, name, 0, stem) != 0)
            continue;
        const std::string rest = lowerCase(candidate.substr(stem));
        if (rest == "_abrv.dsl" || rest == "_abrv.dsl.dz")
            found.push_back(candidate);
    }
    if (found.empty())
        return std::nullopt;
    // readdir promises no order, so the smallest name is taken to make the choice repeatable.
    const std::string first = *std::min_element(found.begin(), found.end());
    return slash == std::string::npos ? first : sourcePath.substr(0, slash + 1) + first;
}

AbbreviationOpener abbreviationFileOf(const std::string& sourcePath, int sourceFd)
{
    if (!liesInDirectory(sourcePath, sourceFd))
        return AbbreviationOpener();
    return [sourcePath]() -> std::optional<AbbreviationFile> {
        const std::optional<std::string> path = abbreviationPath(sourcePath);
        if (!path)
            return std::nullopt;
        return AbbreviationFile{*path, openSourceFile(*path)};
    };
}
