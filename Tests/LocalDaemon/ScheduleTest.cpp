// When the daemon backs up and with which priority; scripts record the calls and run the real restic.

#include "Tests/LocalDaemon/BackingUpTest.h"

#include "Tests/Harness/Recorded.h"

#include <filesystem>
#include <regex>

namespace kelvane::tests {
namespace {

using namespace std::chrono_literals;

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
    std::filesystem::remove(works);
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
    EXPECT_FALSE(std::filesystem::exists(folders / "again/z/moved"));
    EXPECT_FALSE(std::filesystem::exists(folders / "again/zz"));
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
