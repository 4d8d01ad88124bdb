#include "LocalDaemon/Restic/RepositoryPlace.h"

#include "Foundation/CleanPath.h"
#include "Foundation/Format.h"
#include "Foundation/PathComponents.h"
#include "Platform/Accounts.h"
#include "Platform/FileContents.h"
#include "Platform/Files/MountTable.h"
#include "Platform/SpecialFolders.h"
#include "Platform/SymbolicLinks.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <span>
#include <unistd.h>

namespace kelvane {
namespace {

constexpr std::size_t keyBytes = 32;

constexpr std::string_view rcloneScheme = "rclone:";

// Returns the user name and password of "rest:https://user:password@host/": the text between the slashes
// and the last "@" before the next slash. If there is no "@", but a colon that no port number follows,
// the password contains a slash, and the text up to the last "@" of the location is returned. For an rclone
// remote, returns the options after the comma, which may include passwords.
std::string credentialsIn(std::string_view location) {
    if (location.starts_with(rcloneScheme))
        return std::string(location.substr(std::min(location.find(','), location.size())));
    const std::size_t begin = location.find("://");
    if (begin == std::string_view::npos)
        return {};
    const std::string_view rest = location.substr(begin + 3);
    std::string_view authority = rest.substr(0, rest.find('/'));
    const std::size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos && authority.find('@') == std::string_view::npos &&
        authority.substr(colon + 1).find_first_not_of("0123456789]") != std::string_view::npos)
        authority = rest;
    return std::string(authority.substr(0, authority.rfind('@') + 1));
}

// Returns how many components of an absolute path, counting "/", lead to a disk: four for
// "/media/ada/Disk" where the user is ada; 0 when the path names no disk.
std::size_t componentsOfDisk(const std::vector<std::string>& names) {
    const auto begins = [&](std::initializer_list<std::string_view> folders) {
        return names.size() > folders.size() + 1 &&
               std::equal(folders.begin(), folders.end(), std::next(names.begin())); // Skips "/".
    };
    if (begins({"run", "media"}))
        return names.size() > 4 ? 5 : 0;
    if (begins({"media"}) && names.size() > 3 && names[2] == SystemAccounts().userName(::geteuid()))
        return 4;
    return begins({"media"}) || begins({"mnt"}) ? 3 : 0;
}

} // namespace

std::string withoutScheme(const std::string& location) {
    constexpr std::string_view local = "local:";
    return location.starts_with(local) ? location.substr(local.size()) : location;
}

std::string localFolderOf(const std::string& location) {
    const std::string path = withoutScheme(location);
    if (!isAbsolutePath(path))
        return {};
    const std::string folder = appendPathComponent(path, {});
    return silentMountAround(folder).empty() ? withoutLinks(folder) : folder;
}

std::string withoutCredentials(const std::string& location, std::string text) {
    const std::string credentials = credentialsIn(location);
    if (credentials.empty())
        return text;
    for (std::size_t at = text.find(credentials); at != std::string::npos; at = text.find(credentials, at))
        text.erase(at, credentials.size());
    return text;
}

std::string destinationText(const std::string& location) {
    const std::string path = withoutScheme(location);
    if (!isAbsolutePath(path))
        return withoutCredentials(location, location);
    const std::vector<std::string> names = pathComponents(path);
    const std::size_t count = componentsOfDisk(names);
    if (count == 0)
        return path;
    std::string folder;
    for (std::size_t at = count; at < names.size(); ++at)
        folder += (folder.empty() ? "" : "/") + names[at];
    return names[count - 1] + (folder.empty() ? "" : " (folder " + folder + ')');
}

std::string ensurePasswordFile(const std::string& path, bool& isNew) {
    isNew = false;
    if (::access(path.c_str(), F_OK) == 0)
        return {};
    std::array<std::uint8_t, keyBytes> key{};
    if (::getentropy(key.data(), key.size()) != 0)
        return errorText();
    std::string text;
    for (const std::uint8_t byte : key)
        text += formatText("%02x", byte);
    text += '\n';
    const FileOutcome written = replacePrivateFile(path, text);
    isNew = written.succeeded();
    return written.reason;
}

} // namespace kelvane
