#include "Support/LogFile.h"

#include "LocalDaemon/Restic/Restic.h"
#include "Platform/Accounts.h"
#include "Support/Logging.h"
#include "Tests/Harness/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace kelvane {

TEST(LogFile, IsTurnedOverAndFollowsNoLink) {
    const tests::TemporaryFolder folder;
    const auto line = [](const char* text) { return LogEntry{{}, LogLevel::Notice, text}.line(); };
    LogFile log(folder / "new/log", {2 * line("third").size(), 2});
    EXPECT_EQ(log.error(), "");
    for (const char* text : {"first", "second", "third", "4"})
        EXPECT_TRUE(log.write(line(text)));
    EXPECT_EQ(folder.read("new/log"), line("third") + '\n' + line("4") + '\n');
    EXPECT_EQ(folder.read("new/log.1"), line("second") + '\n');
    EXPECT_FALSE(std::filesystem::exists(folder / "new/log.2"));
    EXPECT_TRUE(LogFile(folder / "new/log").write("behind"));
    EXPECT_TRUE(folder.read("new/log").ends_with("4\nbehind\n"));

    for (const char* name : {"own/log", "own/log.1", "own/log.3"})
        folder.write(name, "2026-11-22 my notes");
    LogFile among(folder / "own/log", {1, 4});
    for (const char* text : {"first", "second", "third"})
        EXPECT_TRUE(among.write(line(text)));
    EXPECT_EQ(folder.read("own/log"), line("third") + '\n');
    EXPECT_EQ(folder.read("own/log.2"), "2026-11-22 my notes") << "it was there under the log's name";
    for (const char* name : {"own/log.1", "own/log.3"})
        EXPECT_EQ(folder.read(name), "2026-11-22 my notes");

    folder.write("precious", "contents");
    std::filesystem::create_symlink("precious", folder / "link");
    LogFile refused(folder / "link");
    EXPECT_NE(refused.error(), "");
    EXPECT_FALSE(refused.write("line"));
    EXPECT_EQ(folder.read("precious"), "contents");
}

TEST(Restic, LeavesTheCredentialsOfItsPlaceOutOfWhatIsLogged) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"rest:https://user:word@host/r", "Get https://user:word@host/r: user:word@", "Get https://host/r: "},
        {"rest:https://u:w@x@host/r", "at https://u:w@x@host/r", "at https://host/r"},
        {"rest:https://host/a@b/r", "at https://host/a@b/r", "at https://host/a@b/r"},
        {"rest:https://user:wo/rd@host/r", "at https://user:wo/rd@host/r", "at https://host/r"},
        {"rest:https://[::1]:80/a@b/r", "at [::1]:80/a@b/r", "at [::1]:80/a@b/r"},
        {"rclone:remote,pass=word:r", "at rclone:remote,pass=word:r", "at rclone:remote"},
        {"/folder/a@b", "at /folder/a@b", "at /folder/a@b"}};
    for (const auto& [location, said, logged] : cases)
        EXPECT_EQ(Restic({.location = location, .passwordFile = "", .cacheFolder = ""}).withoutSecrets(said),
                  logged);
}

TEST(RepositoryPlace, IsNamedAsAPersonKnowsIt) {
    const std::string user = SystemAccounts().userName(::geteuid()).value_or("");
    const std::pair<std::string, const char*> cases[] = {
        {"/home/ada/backup", "/home/ada/backup"},
        {"local:/backup/a", "/backup/a"},
        {"/media/" + user + "/My disk/backup/a", "My disk (folder backup/a)"},
        {"/media/disk/backup", "disk (folder backup)"},
        {"/run/media/ada/My disk", "My disk"},
        {"/run/media/ada", "/run/media/ada"},
        {"/mnt/disk/backup", "disk (folder backup)"},
        {"/mnt", "/mnt"},
        {"sftp:ada@host:/backup", "sftp:ada@host:/backup"},
        {"rest:https://ada:word@host/r", "rest:https://host/r"}};
    for (const auto& [location, text] : cases)
        EXPECT_EQ(destinationText(location), text);
}

} // namespace kelvane
