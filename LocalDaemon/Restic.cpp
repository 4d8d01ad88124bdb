#include "LocalDaemon/Restic.h"

#include "Support/Logging.h"

#include <algorithm>

namespace kelvane {
namespace {

constexpr int someFilesUnread = 3;
constexpr std::string_view statusLinesPerSecond = "2";
// MiB, the least that restic takes instead of its 16: what is on its way counts as done only when a whole
// pack has arrived, and is sent again when the way breaks off.
constexpr std::string_view packSize = "4";

struct KnownText {
    std::string_view text;
    ResticTrouble trouble;
};
// In this order: a lost network also makes restic ask whether there is a repository.
constexpr KnownText knownTexts[] = {
    {"wrong password or no key found", ResticTrouble::WrongPassword},
    {"Resolving password failed", ResticTrouble::WrongPassword},
    {"an empty password is not a password", ResticTrouble::WrongPassword},
    {"repository is already locked", ResticTrouble::Locked},
    {"no such host", ResticTrouble::NoNetwork},
    {"network is unreachable", ResticTrouble::NoNetwork},
    {"no route to host", ResticTrouble::NoNetwork},
    {"Temporary failure in name resolution", ResticTrouble::NoNetwork},
    {"connection refused", ResticTrouble::Unreachable},
    {"connection reset", ResticTrouble::Unreachable},
    {"broken pipe", ResticTrouble::Unreachable},
    {"timeout", ResticTrouble::Unreachable},
    {"i/o error", ResticTrouble::Unreachable},
    {"transport endpoint is not connected", ResticTrouble::Unreachable},
    {"unexpected HTTP response (5", ResticTrouble::Unreachable},
    {"unexpected EOF", ResticTrouble::Unreachable},
    {"Is there a repository at the following location?", ResticTrouble::NoRepository},
};

ResticTrouble troubleSaidIn(std::string_view errors) {
    const auto* const known = std::ranges::find_if(
        knownTexts, [&](const KnownText& each) { return errors.find(each.text) != std::string_view::npos; });
    return known == std::end(knownTexts) ? ResticTrouble::Failed : known->trouble;
}

ResticTrouble troubleOf(const ChildOutcome& child) {
    switch (child.end) {
    case ChildOutcome::End::Stopped: return ResticTrouble::Stopped;
    case ChildOutcome::End::Exited: break;
    case ChildOutcome::End::Stuck: {
        const ResticTrouble said = troubleSaidIn(child.errors);
        return said == ResticTrouble::NoNetwork ? said : ResticTrouble::Unreachable;
    }
    case ChildOutcome::End::Crashed:
    case ChildOutcome::End::NotStarted: return ResticTrouble::Failed;
    }
    if (child.status == 0 || child.status == someFilesUnread)
        return ResticTrouble::None;
    return troubleSaidIn(child.errors);
}

// "rest:https://user:word@host/": what stands between the slashes and the last "@" before the next one.
std::string credentialsIn(std::string_view location) {
    const std::size_t begin = location.find("://");
    if (begin == std::string_view::npos)
        return {};
    const std::string_view authority = location.substr(begin + 3, location.find('/', begin + 3) - begin - 3);
    return std::string(authority.substr(0, authority.rfind('@') + 1));
}

} // namespace

Restic::Restic(RepositoryPlace place) : place_(std::move(place)) {
    environment_ = {"RESTIC_REPOSITORY=" + place_.location, "RESTIC_PASSWORD_FILE=" + place_.passwordFile,
                    "RESTIC_CACHE_DIR=" + place_.cacheFolder,
                    "RESTIC_PROGRESS_FPS=" + std::string(statusLinesPerSecond), "LC_ALL=C"};
    for (const auto& [name, value] : place_.environment)
        environment_.push_back(name + '=' + value);
    if (!place_.environment.contains("RESTIC_PACK_SIZE"))
        environment_.push_back("RESTIC_PACK_SIZE=" + std::string(packSize));
}

ResticOutcome Restic::run(const Call& call, const StopSignal& stop) const {
    ChildProgram program;
    program.arguments = {place_.program};
    program.arguments.insert(program.arguments.end(), call.arguments.begin(), call.arguments.end());
    program.environment = environment_;
    program.input = call.input;
    program.onLine = call.onLine;
    program.onErrorLine = call.onErrorLine;
    program.longestLine = call.longestLine;
    program.patience = call.patience;
    program.patienceInTrouble = call.patienceWithRetries;
    program.isTrouble = tellsOfRetry;
    program.grace = call.grace;
    program.hasLowerPriority = call.hasLowerPriority;
    const ChildOutcome child = kelvane::run(program, stop);
    const ResticOutcome outcome{troubleOf(child),
                                child.end == ChildOutcome::End::Exited && child.status == someFilesUnread,
                                withoutSecrets(child.errors), child.hasLostLine};
    KelvaneCLog("restic %@: exit %d. %@", call.arguments.front(), child.status, outcome.errors);
    return outcome;
}

std::string Restic::withoutSecrets(std::string text) const {
    const std::string credentials = credentialsIn(place_.location);
    if (credentials.empty())
        return text;
    for (std::size_t at = text.find(credentials); at != std::string::npos; at = text.find(credentials, at))
        text.erase(at, credentials.size());
    return text;
}

bool tellsOfRetry(std::string_view errorLine) {
    return errorLine.find("retrying after") != std::string_view::npos;
}

std::string escapedForPattern(std::string_view path) {
    std::string escaped;
    for (const char each : path) {
        if (std::string_view("\\*?[]").find(each) != std::string_view::npos)
            escaped += '\\';
        escaped += each;
    }
    return escaped;
}

} // namespace kelvane
