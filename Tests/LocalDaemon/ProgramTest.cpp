// Tests of the program, run as by a user or a service manager.

#include "Tests/Harness/LinkPair.h"
#include "Tests/LocalDaemon/RunningDaemon.h"
#include "Tests/Tools/ChildProgram.h"

#include <csignal>
#include <sys/stat.h>

namespace kelvane {
namespace {

using namespace std::chrono_literals;
using tests::ChildProgram;
using tests::eventually;
using tests::RawPeer;
using tests::TestPane;

class LocalDaemonProgram : public ::testing::Test {
protected:
    [[nodiscard]] std::unique_ptr<ChildProgram> start(std::vector<std::string> words) const {
        words.insert(words.begin(), KELVANE_LOCAL_DAEMON);
        return std::make_unique<ChildProgram>(words, std::vector<std::string>{"HOME=" + folders.home()});
    }
    [[nodiscard]] std::unique_ptr<ChildProgram> serve(const std::string& home) const {
        auto program = start({"--home", home, "--socket", folders.socket()});
        EXPECT_TRUE(eventually([this] { return RawPeer().connect(folders.socket()); }));
        return program;
    }

    const tests::DaemonFolders folders;
};

// During a long scan, and with connected panes that wait for an answer.
TEST_F(LocalDaemonProgram, EndsCleanlyAndAtOnceOnASignal) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        const auto program = serve("/usr");
        const RawPeer waiting;
        ASSERT_TRUE(waiting.connect(folders.socket()));
        waiting.send(tests::message(
            requestFrame, Array{8UL, "@", "dictionaryForPath:withDirSizes:", 2UL, "@", "/", "c", 1}));
        EXPECT_EQ(TestPane(folders.socket()).call<"serviceState">(), 7U);
        const auto sent = std::chrono::steady_clock::now();
        program->send(signal);
        EXPECT_EQ(program->finish().status, 0);
        EXPECT_LT(std::chrono::steady_clock::now() - sent, 2s);
        EXPECT_TRUE(std::filesystem::is_empty(folders / "run"));
    }
    // Also when no pane has connected, and a configured disk is not mounted.
    const auto unseen =
        start({"--home", folders.home(), "--socket", folders.socket(), "--volume", "/Volumes/Away"});
    EXPECT_TRUE(eventually([this] { return std::filesystem::exists(folders.socket()); }));
    unseen->send(SIGTERM);
    EXPECT_EQ(unseen->finish().status, 0);
    EXPECT_TRUE(std::filesystem::is_empty(folders / "run"));
}

TEST_F(LocalDaemonProgram, ServesWhereNobodyElseDoesAndSaysWhyNot) {
    const auto first = serve(folders.home());
    struct stat status {};
    ASSERT_EQ(::stat((folders / "run").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777U, 0700U);
    const RawPeer stranger; // has no lock
    ASSERT_TRUE(stranger.listen(folders / "stranger"));
    folders.write("precious", "contents");
    folders.write("claimed.lock", "12 notes");
    const std::tuple<std::vector<std::string>, int, std::string> refusals[] = {
        {{"--nonsense"}, 2, "--nonsense"},
        {{"--home", folders / "missing"}, 2, "missing"},
        {{"--keep", "0"}, 2, "--keep: it is not a number from 1"},
        {{"--repository", "rest:https://joe:word@host/"}, 2, "the password"},
        {{"--socket", std::string(104, 'x')}, 1, "103"},
        {{"--socket", folders.socket()}, 1, "already serves " + folders.socket()},
        {{"--socket", folders / "stranger"}, 1, "already serves"},
        {{"--socket", folders / "precious"}, 1, "is not a socket"},
        {{"--socket", folders / "claimed"}, 1, "claimed.lock is not a lock file"},
        {{"--socket", folders / "other"}, 1, "Another daemon uses the settings in "},
        {{"--socket", folders / "other", "--log", folders.path()},
         1,
         "The log " + folders.path() + " cannot be"}};
    for (const auto& [options, expected, error] : refusals) {
        const ChildProgram::Result result = start(options)->finish();
        EXPECT_EQ(result.status, expected) << options.back();
        EXPECT_NE(result.errors.find(error), std::string::npos) << result.errors;
    }
    EXPECT_EQ(TestPane(folders.socket()).call<"serverURL">(), "localhost");
    EXPECT_TRUE(RawPeer().connect(folders / "stranger"));
    EXPECT_EQ(folders.read("precious"), "contents");
    EXPECT_EQ(folders.read("claimed.lock"), "12 notes");
}

TEST_F(LocalDaemonProgram, KeepsItsSettingsItsRulesAndItsPlaceWhenItIsKilled) {
    const std::string file = folders.write("home/file", "1");
    const auto killed = serve(folders.home());
    {
        TestPane pane(folders.socket());
        pane.call<"setPausedMinutes:">(1440U);
        pane.call<"setAutomaticMode:">(false);
        EXPECT_EQ(pane.call<"excludeFileFromBackup:">(file), 0U);
        pane.call<"addFileToBackup:">(file);
        for (int line = 0; line < 2000; ++line) // lines on standard error, which nobody reads
            pane.invoke("setValueForProfileKey:withString:", {7, "no key"});
        EXPECT_EQ(pane.call<"backupColorsForFiles:">(Value(Array{file})), Array{3});
    }
    killed->send(SIGKILL);
    ASSERT_EQ(killed->finish().status, -1);
    ASSERT_TRUE(std::filesystem::exists(folders.socket()));

    const auto next = serve(folders.home());
    TestPane pane(folders.socket());
    EXPECT_NEAR(pane.call<"pausedMinutes">(), 1440U, 1U);
    EXPECT_FALSE(pane.call<"automaticMode">());
    EXPECT_EQ(pane.call<"backupColorsForFiles:">(Value(Array{file})), Array{3});
    EXPECT_EQ(pane.call<"excludedFiles:">("/").at(0)["fileName"], "file");
    pane.call<"terminate">();
    EXPECT_EQ(next->finish().status, 0);
    EXPECT_FALSE(std::filesystem::exists(folders.socket()));
}

} // namespace
} // namespace kelvane
