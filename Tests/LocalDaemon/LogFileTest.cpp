#include "Support/LogFile.h"

#include "LocalDaemon/Restic/Restic.h"
#include "Tests/Harness/TemporaryFolder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

TEST(LogFile, IsTurnedOverAndFollowsNoLink) {
    const tests::TemporaryFolder folder;
    LogFile log(folder / "new/log", {10, 2});
    EXPECT_EQ(log.error(), "");
    for (const char* line : {"first", "second", "third", "4"})
        EXPECT_TRUE(log.write(line));
    EXPECT_EQ(folder.read("new/log"), "third\n4\n");
    EXPECT_EQ(folder.read("new/log.1"), "second\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "new/log.2"));
    EXPECT_TRUE(LogFile(folder / "new/log").write("behind"));
    EXPECT_EQ(folder.read("new/log"), "third\n4\nbehind\n");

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
        {"/folder/a@b", "at /folder/a@b", "at /folder/a@b"}};
    for (const auto& [location, said, logged] : cases)
        EXPECT_EQ(Restic({.location = location, .passwordFile = "", .cacheFolder = ""}).withoutSecrets(said),
                  logged);
}

} // namespace
} // namespace kelvane
