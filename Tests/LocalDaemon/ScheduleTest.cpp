// When the daemon backs up and with which priority; scripts record the calls and run the real restic.

#include "Tests/LocalDaemon/BackingUpTest.h"

#include "Platform/FileDescriptor.h"
#include "Tests/Harness/Recorded.h"

#include <array>
#include <regex>
#include <sys/inotify.h>
#include <unistd.h>

namespace kelvane::tests {
namespace {

// The log contains the length of each wait; each request ends the wait before it.
TEST_F(BackingUp, WaitsLongerAfterAnotherFailureAndBeginsAnewAfterASuccess) {
    Recorded<int> waits;
    const LogSinkToken log = setLogSink([&waits](const LogEntry& entry) {
        static const std::regex inSeconds(" in (\\d+) s");
        std::smatch match;
        const std::string line = entry.line();
        if (std::regex_search(line, match, inSeconds))
            waits.add(std::stoi(match[1]));
    });
    adjust = [](LocalDaemon::Options& options) {
        options.backup.schedule.firstRetry = 10s;
        options.backup.schedule.longestRetry = 20s;
    };
    folders.write("home/file", "1");
    const std::string works = folders / "works";
    start({}, folders.program("[ -e " + works +
                              " ] && exec restic \"$@\"\ncat >/dev/null\necho refused >&2\nexit 1\n"));
    for (const int seconds : {10, 20}) {
        EXPECT_EQ(waits.next(), seconds);
        pane->call<"setPriorityBackup:">("/");
    }
    folders.write("works", "");
    pane->call<"setPriorityBackup:">("/");
    ASSERT_TRUE(comesToRest(1, 1));
    while (waits.count() > 0) // waits of requests that failed before it
        EXPECT_EQ(waits.next(), 20);
    fs::remove(works);
    pane->call<"setPriorityBackup:">("/");
    EXPECT_EQ(waits.next(), 10);
}

TEST_F(BackingUp, HasAnIntervalThatARestartDoesNotShorten) {
    folders.write("home/file", "1");
    adjust = [](LocalDaemon::Options& options) { options.overrides.set("intervalMinutes", 1U); };
    start({},
          folders.program("[ $1 = backup ] && set -- \"$@\" --time \"$(date -d '-50 seconds' '+%F %T')\"\n"
                          "exec restic \"$@\"\n"));
    ASSERT_TRUE(comesToRest(1, 1));
    folders.write("home/file", "22");
    start();
    const Value last = pane->state("lastBackupDate");
    ASSERT_TRUE(comesToRest(1, 2));
    const auto made = repository().snapshots(StopSignal()).snapshots;
    ASSERT_EQ(made.size(), 2U);
    EXPECT_EQ(last, dateFromTime(made[0].time));
    EXPECT_GE(made[1].time - made[0].time, 60);
    EXPECT_LT(made[1].time - made[0].time, 60 + 45) << "not from the restart on";
}

TEST_F(BackingUp, WhatTakesLongComesAfterEverythingElse) {
    folders.write("home/docs/large", std::string(2000, 'x'));
    folders.write("home/own", "1");
    adjust = [](LocalDaemon::Options& options) { options.backup.largeFile = 1000; };
    start({}, folders.program("cd '" + folders.path() +
                              "'; n=$(ls call* 2>/dev/null | wc -l)\n[ $1 = backup ] && echo \"$*\" > " +
                              "call$n && [ $n = 1 ] && cat > /dev/null && exit 1\nexec restic \"$@\""));
    ASSERT_TRUE(comesToRest(2, 2001));
    const std::string first = repository().snapshots(StopSignal()).snapshots.at(0).id;
    EXPECT_NE(folders.read("call2").find(" --parent " + first), std::string::npos)
        << "after the second failed";
    // Two snapshots were made last, of which the first has one of the files.
    const auto firstHolds = [&](const std::string& held, const std::string& notHeld) {
        const auto made = repository().snapshots(StopSignal()).snapshots;
        const Snapshot& before = made.at(made.size() - 2);
        const auto items = repository().list(before.id, StopSignal()).items;
        const auto holds = [&](const std::string& name) {
            return std::ranges::any_of(items, [&](const auto& each) { return each.path == in(name); });
        };
        return before.isPartial && !made.back().isPartial && holds(held) && !holds(notHeld);
    };
    EXPECT_EQ(snapshots(), 3U);
    EXPECT_TRUE(firstHolds("own", "docs/large"));
    EXPECT_EQ(alertOf("large_files"), Value());
    folders.write("home/docs/large", std::string(3000, 'y'));
    folders.write("home/own", "22");
    ASSERT_TRUE(comesTo([&] { return pane->state("pendingFileSize") == 3002; }));
    pane->call<"setPriorityBackup:">("/");
    ASSERT_TRUE(comesToRest(2, 3002));
    EXPECT_EQ(snapshots(), 5U);
    EXPECT_TRUE(firstHolds("own", "docs/large"));
    pane->call<"setPriorityBackup:">(in("docs"));
    ASSERT_TRUE(comesTo([&] { return snapshots() == 7; }));
    EXPECT_TRUE(firstHolds("docs/large", "own")) << "it was asked for";
}

TEST_F(BackingUp, BeginsAgainWithAnotherPriority) {
    folders.write("home/file", "1");
    folders.write("priorities", "");
    const std::string list = folders / "priorities";
    start({}, folders.program("if [ $1 = backup ]; then nice >> " + list + "\n[ $(wc -l < " + list +
                              ") = 1 ] && exec sleep 600\nfi\nexec restic \"$@\"\n"));
    ASSERT_TRUE(comesTo([&] { return !folders.read("priorities").empty(); }));
    const std::string usual = folders.read("priorities");
    pane->call<"setLowerPriorityMode:">(true);
    ASSERT_TRUE(comesToRest(1, 1));
    EXPECT_EQ(folders.read("priorities"), usual + "19\n");
}

// A script for restic with an empty repository, whose backup runs these commands.
std::string whenBackingUp(const std::string& commands) {
    return "case \"$1 $3\" in\n'cat --no-lock') echo '{\"id\":\"x\"}';;\nsnapshots*) echo '[]';;\n"
           "backup*) cat >/dev/null; " +
           commands + ";;\nesac\n";
}

TEST_F(BackingUp, ShowsTheFileThatIsReadAndAServerThatDoesNotAnswer) {
    std::atomic<int> told = 0;
    const LogSinkToken log = setLogSink([&](const LogEntry& entry) {
        told += entry.text.find("connection refused") != std::string::npos ? 1 : 0;
    });
    folders.write("home/file", "1");
    folders.write("home/docs/other", "22");
    isOtherDisk = true; // at "docs", which restic must not look at
    start({}, folders.program("[ $1 = backup ] || exec restic \"$@\"\nwhile [ ! -e " + (folders / "go") +
                              R"( ]; do echo '{"message_type":"status","current_files":[")" + in("file") +
                              "\"]}'\necho 'Save(<data/1>) returned error, retrying after 1s: connection "
                              "refused' >&2\nsleep 0.1; done\nexec restic \"$@\""));
    EXPECT_TRUE(comesTo([&] {
        const Value state = pane->call<"daemonState">();
        return state["serviceState"] == 19 && state["currentBackupFile"] == in("file");
    }));
    folders.write("go", "");
    EXPECT_TRUE(comesToRest(1, 1));
    EXPECT_EQ(told, 1) << "of many retries";
}

TEST_F(BackingUp, TriesAgainAtOnceWhenALockHasGoneAndElseSaysWhoseItIs) {
    adjust = [](LocalDaemon::Options& options) {
        options.backup.schedule.firstRetry = options.backup.schedule.longestRetry = 24h;
    };
    folders.write("home/file", "1");
    folders.write("busy", "");
    start({}, folders.program("cd '" + folders.path() + R"('
case "$1 $2" in
'list locks') [ -e busy ] && echo id && exit;;
'cat lock') echo '{"hostname":"ada","pid":812,"time":"2200-01-01T00:00:00Z"}'; exit;;
'backup '*) [ -e busy ] || rm once && cat > /dev/null && echo 'repository is already locked' >&2 && exit 1;;
esac
exec restic "$@")"));
    EXPECT_TRUE(comesTo([&] {
        const Value alert = alertOf("backup_trouble");
        return alert["title"] == "Another program is using the repository." &&
               alert["text"].stringValue().find("PID 812 on host ada") != std::string::npos;
    }));
    folders.write("once", "");
    fs::remove(folders / "busy");
    pane->call<"setPriorityBackup:">("/");
    EXPECT_TRUE(comesToRest(1, 1));
    EXPECT_FALSE(fs::exists(folders / "once"));
}

TEST_F(BackingUp, AnInternalErrorIsToldAndTheNextBackupGoesOn) {
    std::atomic<bool> throws = false;
    adjust = [&](LocalDaemon::Options& options) {
        options.refreshInterval = 24h; // so that only the backup asks for the time
        options.machineClock = [&] {
            return throws.exchange(false) ? throw std::runtime_error("no memory") : readMachineClock();
        };
    };
    folders.write("home/file", "1");
    start();
    ASSERT_TRUE(comesToRest(1, 1));
    folders.write("home/file", "22");
    ASSERT_TRUE(comesTo([&] { return pane->state("pendingFileSize") == 2; }));
    throws = true;
    pane->call<"setPriorityBackup:">("/");
    ASSERT_TRUE(comesTo([&] { return alertOf("internal_error").isDictionary(); }));
    EXPECT_NE(alertOf("internal_error")["text"].stringValue().find("no memory"), std::string::npos);
    const Value state = pane->call<"daemonState">();
    EXPECT_EQ(state["serviceState"], 5);
    EXPECT_EQ(state["waitingFor"], "The backup daemon had an internal error.");
    EXPECT_EQ(state["pendingFileSize"], 2);
    pane->call<"setPriorityBackup:">("/");
    EXPECT_TRUE(comesToRest(1, 2));
}

TEST_F(BackingUp, EndsABackupThatSaysMuchAndGetsOnWithNothing) {
    folders.write("home/file", "1");
    adjust = [](LocalDaemon::Options& options) { options.backup.stallTimeout = 1s; };
    start({},
          folders.program(whenBackingUp(
              "trap 'exit 130' INT; while true; do echo '{\"message_type\":\"new\"}'; sleep 0.01; done")));
    EXPECT_TRUE(comesTo([&] { return pane->state("serviceState") == 19; }));
}

TEST_F(BackingUp, AFileThatIsDeletedMeanwhileIsNoTrouble) {
    for (const auto& [error, isTold] : {std::pair("2", false), std::pair("13", true)}) {
        folders.write("home/file", error);
        start({},
              folders.program("[ $1 = backup ] || exec restic \"$@\"\nrestic \"$@\"\necho '{\"message_type\":"
                              "\"error\",\"error\":{\"Op\":\"open\",\"Err\":" +
                              std::string(error) + "},\"item\":\"" + in("oth\\ner") + "\"}' >&2\nexit 3\n"));
        pane->call<"setPriorityBackup:">("/");
        ASSERT_TRUE(comesTo([&] { return pane->state("isBackupNeeded") == false; }));
        EXPECT_EQ(alertOf("files_not_read")["text"].stringValue().ends_with("\n" + in("oth\\x0aer")), isTold)
            << pane->state("alerts").description();
    }
}

// For a home folder with exclusions restic gets the included entries, which the daemon determines first.
TEST_F(BackingUp, WhatIsRenamedBeforeResticBeginsDoesNotCountAsDeleted) {
    folders.write("home/.cache/c", "1");
    folders.write("home/docs/file", "12345");
    for (int number = 0; number < 2000; ++number) // so that this takes a while
        fs::create_directories(in("tree/" + std::to_string(number)));
    start();
    ASSERT_TRUE(comesToRest(1, 5));
    const FileDescriptor watch(::inotify_init1(IN_CLOEXEC));
    ASSERT_GE(::inotify_add_watch(watch.get(), in("tree").c_str(), IN_OPEN), 0);
    folders.write("home/new", "1");
    pane->call<"setPriorityBackup:">("/");
    std::array<char, 4096> event{};
    ASSERT_GT(::read(watch.get(), event.data(), event.size()), 0);
    fs::rename(in("docs"), in("renamed"));
    ASSERT_TRUE(comesTo([&] { return colors({in("new")}) == Array{green}; }));
    EXPECT_FALSE(repository().snapshots(StopSignal()).snapshots.at(1).tellsOf(in("docs/file")));
}

// It may have been moved to a folder that restic had already read.
TEST_F(BackingUp, WhatGoesDuringABackupIsRestoredUntilTheNextOneLacksIt) {
    for (const char* file : {"home/a/stays", "home/z/moved", "home/zz/renamed"})
        folders.write(file, "1");
    start({}, folders.program("cd '" + folders.path() +
                              "'\n[ $1 = backup -a -e once ] || exec restic \"$@\"\nrm once\n"
                              "mv home/z/moved moved\nmv home/zz renamed\nrestic \"$@\"\nstatus=$?\n"
                              "mv moved home/a\nmv renamed home/aa\n"
                              "echo '{\"message_type\":\"error\",\"error\":{\"Op\":\"lstat\",\"Err\":2},"
                              "\"item\":\"" +
                              in("zz") + "\"}' >&2\nexit $status\n"));
    ASSERT_TRUE(comesToRest(3, 3));
    folders.write("once", "");
    pane->call<"setPriorityBackup:">("/");
    ASSERT_TRUE(comesTo([&] { return repository().snapshots(StopSignal()).snapshots.size() == 2; }));
    EXPECT_EQ(failuresOf(folders.home(), folders / "first"), "");
    start();
    EXPECT_EQ(failuresOf(folders.home(), folders / "back"), "");
    for (const char* file : {"a/stays", "z/moved", "zz/renamed"})
        EXPECT_EQ(folders.read(std::string("back/") + file), "1") << file;
    folders.write("home/more", "22");
    pane->call<"setPriorityBackup:">("/");
    ASSERT_TRUE(comesToRest(6, 7)); // with what is kept
    EXPECT_EQ(failuresOf(folders.home(), folders / "again"), "");
    for (const char* file : {"a/stays", "a/moved", "aa/renamed"})
        EXPECT_EQ(folders.read(std::string("again/") + file), "1") << file;
    EXPECT_FALSE(fs::exists(folders / "again/z/moved"));
    EXPECT_FALSE(fs::exists(folders / "again/zz"));
}

TEST_F(BackingUp, KeepsTheCredentialsOfItsPlaceOutOfTheLogAndTheState) {
    Recorded<std::string> lines;
    const LogSinkToken log = setLogSink([&](const LogEntry& entry) { lines.add(entry.line()); });
    adjust = [](LocalDaemon::Options& options) {
        options.defaults.repository.location = "rest:http://joe:word@host/";
    };
    folders.write("home/file", "1");
    start({}, folders.program(whenBackingUp("echo \"Fatal: $RESTIC_REPOSITORY is broken\" >&2; exit 1")));
    std::string said;
    ASSERT_TRUE(comesTo([&] {
        said = pane->call<"daemonState">().description();
        return said.find("host/ is broken") != std::string::npos;
    }));
    EXPECT_TRUE(comesTo([&] {
        const Value state = pane->call<"daemonState">();
        return state["waitingFor"] == "The backup has failed." && !state["nextBackupDate"].isAbsent();
    }));
    EXPECT_EQ(pane->state("destination"), "rest:http://host/");
    EXPECT_EQ(said.find(":word"), std::string::npos) << said;
    std::size_t told = 0;
    while (lines.count() > 0) {
        const std::string line = lines.next().value_or("");
        EXPECT_EQ(line.find(":word"), std::string::npos) << line;
        told += line.find("host/ is broken") != std::string::npos;
    }
    EXPECT_GT(told, 0U);
}

} // namespace
} // namespace kelvane::tests
