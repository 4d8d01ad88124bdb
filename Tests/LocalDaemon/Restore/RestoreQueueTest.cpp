#include "Tests/LocalDaemon/Restore/RestoreQueueFixture.h"

namespace kelvane::tests {
namespace {

TEST_F(RestoreQueueTest, EverythingComesBackAsItWasAlsoWhatOnlyAnEarlierSnapshotHolds) {
    folder_.write("home/x [y]*?.txt", "glob");
    folder_.write("home/x y.txt", "not meant");
    folder_.write("home/back\\slash/**/new\nline", "odd");
    folder_.write("home/no \xff utf-8", "raw");
    folder_.write("home/deep/er/secret", "s");
    folder_.write("home/deep/gone", "earlier");
    fs::create_symlink("nowhere", home("link"));
    fs::create_directories(home("empty"));
    ASSERT_EQ(::chmod(home("deep/er/secret").c_str(), 0400), 0);
    ASSERT_EQ(::chmod(home("deep/er").c_str(), 0555), 0);
    for (const char* name : {"x [y]*?.txt", "link", "deep/gone", "deep/er", "deep", "empty", ""})
        setTime(home(name));
    folder_.backUp();
    const auto before = picture(folder_.home());
    start();

    const std::uint32_t job = restore(folder_.home(), folder_ / "new/place");
    EXPECT_EQ(queue_->status(job), restorestatus::finished) << queue_->failures(job);
    EXPECT_EQ(picture(folder_ / "new/place"), before);
    EXPECT_EQ(hasStaging(folder_ / "new"), false);

    // Over existing files: a file that is requested by its name, and one whose folders no longer exist.
    fs::remove_all(folder_ / "new/place/back\\slash");
    folder_.write("new/place/x [y]*?.txt", "changed");
    folder_.write("new/place/x y.txt", "stays");
    restore(home("x [y]*?.txt"), folder_ / "new/place/x [y]*?.txt");
    restore(home("back\\slash/**/new\nline"), folder_ / "new/place/back\\slash/**/new\nline");
    EXPECT_EQ(folder_.read("new/place/x [y]*?.txt"), "glob");
    EXPECT_EQ(folder_.read("new/place/x y.txt"), "stays");
    EXPECT_EQ(folder_.read("new/place/back\\slash/**/new\nline"), "odd");
    EXPECT_TRUE(ends_[0].empty() && ends_[1].empty() && ends_[2].empty());
}

TEST_F(RestoreQueueTest, WhatFailsIsNamedAndStopsNothingElse) {
    for (const char* name : {"a", "b", "d/e", "z"})
        folder_.write(std::string("home/") + name, name);
    folder_.pretendBackUp();
    fs::create_directories(folder_ / "out/a/in the way");
    folder_.write("out/d", "in the way");
    folder_.write("out/b", "old");
    start(copying());
    const std::uint32_t job = restore(folder_.home(), folder_ / "out");
    EXPECT_EQ(queue_->status(job), restorestatus::incomplete);
    EXPECT_EQ(queue_->failures(job), home("a") + ": a folder is in its place\n" + home("d") +
                                         ": there is a file or link instead of a folder at " +
                                         (folder_ / "out/d") + '\n');
    EXPECT_EQ(folder_.read("out/b"), "b");
    EXPECT_EQ(folder_.read("out/z"), "z");
    EXPECT_EQ(folder_.read("out/d"), "in the way");
    const std::uint32_t other = restore(home("never"), folder_ / "out/never");
    EXPECT_EQ(queue_->failures(other), home("never") + ": it is not in the backup\n");
    EXPECT_EQ(ends_[1].size(), 1U);
    EXPECT_FALSE(hasStaging(folder_ / "out"));
    const std::uint32_t below = restore(home("z"), folder_ / "out/b/below");
    EXPECT_EQ(queue_->failures(below),
              home("z") + ": " + (folder_ / "out/b") + " is not a folder, or is reached through a link\n");
    const std::size_t before = ends_.size();
    const std::uint32_t old = queue_->add({0, 7, 50, home("z"), folder_ / "old"});
    EXPECT_TRUE(waitFor([&] { return ends_.size() > before; }));
    EXPECT_EQ(queue_->failures(old), home("z") + ": only its newest version can be restored\n");

    // The progress has reported each job, and the end with a count of 0.
    EXPECT_EQ(reports_.front().job, job);
    EXPECT_EQ(reports_.front().pending, 4U);
    EXPECT_EQ(reports_.back(), RestoreProgress());
    queue_.reset();
    start(script(""));
    EXPECT_EQ(queue_->failures(restore(home("d"), folder_ / "none")),
              home("d") + ": restic did not restore it\n");
}

TEST_F(RestoreQueueTest, WhatHasNoRoomOrNoFolderAnyMoreSaysSo) {
    folder_.write("home/file", "1");
    folder_.pretendBackUp();
    const std::string out = folder_ / "out";
    adjust_ = [](RestoreQueue::Options& options) { options.freeSpace = [](auto&) { return 0; }; };
    fs::create_directory(out);
    start(copying());
    EXPECT_EQ(queue_->failures(restore(home("file"), out + "/file")),
              home("file") + ": not enough space: 4097 bytes needed, 0 free in " + out + '\n');
    EXPECT_TRUE(fs::is_empty(out));
    queue_.reset();
    adjust_ = [](RestoreQueue::Options& options) {
        options.freeSpace = [](const std::string& folder) {
            fs::remove_all(folder);
            return std::uint64_t{1} << 30U;
        };
    };
    start(copying());
    const std::string failures = queue_->failures(restore(home("file"), out + "/file"));
    EXPECT_TRUE(failures.starts_with(home("file") + ": " + out + "/.kelvane-restore-")) << failures;
    EXPECT_TRUE(failures.ends_with(" cannot be created: No such file or directory\n")) << failures;
}

// Like restic with a damaged pack: prints an error and leaves a file of the right size with a hole.
TEST_F(RestoreQueueTest, AFileThatResticHasTroubleWithDoesNotReplaceAnother) {
    folder_.write("home/a\nb", "12345");
    folder_.write("home/c", "12345");
    folder_.write("home/short", "12345");
    folder_.pretendBackUp();
    folder_.write("out/a\nb", "old");
    folder_.write("out/short", "old");
    start(script(R"(mkdir -p "$4)" + folder_.home() + R"("; cd "$4)" + folder_.home() + R"("
printf '12345' > $'a\nb'; printf '12345' > c; printf '123' > short
printf 'ignoring error for %s: ciphertext verification failed\nFatal: There were 1 errors\n' ")" +
                 folder_.home() + R"("$'/a\nb' >&2; exit 1)"));
    const std::uint32_t job = restore(folder_.home(), folder_ / "out");
    EXPECT_EQ(queue_->failures(job), home("a\\x0ab") + ": ciphertext verification failed\n" + home("short") +
                                         ": the restored file does not match the backup\n");
    EXPECT_EQ(folder_.read("out/a\nb"), "old");
    EXPECT_EQ(folder_.read("out/short"), "old");
    EXPECT_EQ(folder_.read("out/c"), "12345");
}

TEST_F(RestoreQueueTest, ARepositoryThatComesBackIsWaitedForAndOneThatDoesNotIsSaid) {
    folder_.write("home/a", "1");
    folder_.write("home/timed out", "1");
    folder_.pretendBackUp();
    start(script("echo x >> " + (folder_ / "tries") + R"(
if [ $(wc -l < )" +
                 (folder_ / "tries") + R"() -lt 3 ]; then echo 'Fatal: connection refused' >&2; exit 1; fi
)" + copyScript));
    EXPECT_EQ(queue_->status(restore(home("a"), folder_ / "b")), restorestatus::finished);
    EXPECT_EQ(folder_.read("b"), "1");
    const struct {
        const char* said;
        int tries;
        std::string reason;
    } cases[] = {
        {"Fatal: repository is already locked by PID 812", 5, // with two looks at the locks
         "another program is using the repository: repository is already locked by PID 812"},
        {"Fatal: unable to open config file: stat /r/config: no such file or directory\\n"
         "Is there a repository at the following location?\\n/r",
         3,
         "the repository was not found: unable to open config file: stat /r/config: no such file or "
         "directory"},
        {"ignoring error for timed out: x: no space left\\nread /r: is broken\\nmain.run\\n\\tmain.go:1", 1,
         "restic failed: read /r: is broken"},
        {"ignoring error for $1: read /r: input/output error\\nFatal: There were 1 errors", 2,
         "read /r: input/output error"},
        {"ignoring error for $1: StreamPack: not found\\nRemove(<lock/1>) returned error: connection refused"
         "Fatal: There were 1 errors",
         1, "StreamPack: not found"},
    };
    for (const auto& [said, tries, reason] : cases) {
        queue_.reset();
        fs::remove(folder_ / "tries");
        start(script("echo x >> " + (folder_ / "tries") + "; set '" + home("timed out") + "'\nprintf \"" +
                     said + "\\n\" >&2; exit 1"));
        const std::uint32_t job = restore(home("timed out"), folder_ / "c");
        EXPECT_EQ(queue_->failures(job), home("timed out") + ": " + reason + '\n');
        EXPECT_EQ(folder_.read("tries").size(), 2 * tries) << said;
    }
    queue_.reset();
    adjust_ = [this](RestoreQueue::Options& options) {
        RepositoryPlace place = folder_.place();
        place.location = "rest:http://joe:word@host/";
        place.program = script("echo \"Fatal: $RESTIC_REPOSITORY is broken\" >&2; exit 1");
        options.restic = std::make_shared<Restic>(place);
    };
    start();
    EXPECT_EQ(queue_->failures(restore(home("a"), folder_ / "c")),
              home("a") + ": restic failed: rest:http://host/ is broken\n");
}

TEST_F(RestoreQueueTest, WorkThatThrowsFailsItsJobsAndNoOthers) {
    folder_.write("home/a", "1");
    folder_.pretendBackUp();
    int throwing = 1;
    std::string told;
    adjust_ = [&](RestoreQueue::Options& options) {
        options.refusal = [&](const std::string&) {
            return throwing-- > 0 ? throw std::runtime_error("no memory") : std::string();
        };
        options.failed = [&](const std::string& reason) { told = reason; };
    };
    start(copying());
    const std::uint32_t job = restore(home("a"), folder_ / "b");
    EXPECT_EQ(queue_->status(job), restorestatus::incomplete);
    EXPECT_EQ(queue_->failures(job), home("a") + ": internal error: no memory\n");
    EXPECT_EQ(told, "no memory");
    EXPECT_EQ(queue_->status(restore(home("a"), folder_ / "b")), restorestatus::finished);
}

TEST_F(RestoreQueueTest, WithoutTheIndexOfTheRepositoryAJobWaitsAndFailsWithTheReason) {
    folder_.write("home/a", "1");
    folder_.pretendBackUp();
    std::atomic<bool> isCurrent = false;
    std::atomic<int> asked = 0;
    std::vector<std::string> waits;
    adjust_ = [&](RestoreQueue::Options& options) {
        options.index = [&]() { return isCurrent ? folder_.index() : nullptr; };
        options.askForIndex = [&] { return ++asked == 1 ? "" : "the list is broken"; };
        options.onWait = [&](const std::string& reason) { waits.push_back(reason); };
    };
    start(script("[ $1 = cat ] && exit 0\n" + std::string(copyScript)));
    const std::uint32_t job = restore(home("a"), folder_ / "b");
    EXPECT_EQ(queue_->failures(job), home("a") + ": the list is broken\n");
    ASSERT_GT(waits.size(), 1U);
    EXPECT_EQ(waits[0], "The repository is being listed.");
    EXPECT_EQ(waits[1], "the list is broken");
    EXPECT_FALSE(fs::exists(folder_ / "b"));
    isCurrent = true;
    EXPECT_EQ(queue_->status(restore(home("a"), folder_ / "b")), restorestatus::finished);
}

TEST_F(RestoreQueueTest, JobsShareACallUnlessOneHoldsWhatAnotherDoes) {
    for (const char* name : {"home/a", "home/b"})
        folder_.write(name, "1");
    folder_.pretendBackUp();
    std::atomic<bool> isCurrent = false;
    adjust_ = [&](RestoreQueue::Options& options) {
        options.index = [&]() { return isCurrent ? folder_.index() : nullptr; };
    };
    start(script("[ $1 = restore ] || exit 0\necho >> " + (folder_ / "calls") + '\n' + copyScript +
                 "\nwhile [ ! -e " + (folder_ / "go") + " ]; do sleep 0.02; done"));
    const std::uint32_t jobs[] = {add(home("a"), folder_ / "out/a"), add(home("b"), folder_ / "out/b"),
                                  add(home("a"), folder_ / "out/again")};
    isCurrent = true;
    queue_->wake();
    // Arrived files are reported while restic is still running.
    ASSERT_TRUE(waitFor([&] { return !reports_.empty() && !reports_.back().file.empty(); }));
    EXPECT_EQ(queue_->status(jobs[0]), restorestatus::running);
    EXPECT_EQ(queue_->status(jobs[1]), restorestatus::running);
    EXPECT_EQ(queue_->status(jobs[2]), restorestatus::waiting);
    folder_.write("go", "");
    ASSERT_TRUE(waitFor([&] { return !ends_.empty(); }));
    for (const std::uint32_t job : jobs)
        EXPECT_EQ(queue_->status(job), restorestatus::finished);
    EXPECT_EQ(folder_.read("calls"), "\n\n");
    EXPECT_TRUE(fs::exists(folder_ / "out/a") && fs::exists(folder_ / "out/b") &&
                fs::exists(folder_ / "out/again"));
}

// restic itself restores a file of the year 2300 with a different time.
TEST_F(RestoreQueueTest, TimesThatNanosecondsDoNotReachComeBack) {
    folder_.write("home/folder/far", "1");
    fs::create_symlink("far", home("folder/link"));
    const timespec far[] = {{10413792000, 123456789}, {10413792000, 123456789}};
    for (const char* name : {"folder/far", "folder/link", "folder"})
        ASSERT_EQ(::utimensat(AT_FDCWD, home(name).c_str(), far, AT_SYMLINK_NOFOLLOW), 0);
    const auto before = picture(folder_.home());
    folder_.backUp();
    start();
    const std::uint32_t job = restore(home("folder"), folder_ / "back/folder");
    EXPECT_EQ(queue_->failures(job), "");
    EXPECT_EQ(picture(folder_ / "back"), before);
}

TEST_F(RestoreQueueTest, CancellingEndsEverythingAtOnceAndLeavesWholeFilesOnly) {
    folder_.write("home/a", "new");
    folder_.write("home/b", "new");
    folder_.pretendBackUp();
    folder_.write("out/a", "old");
    start(script(R"(mkdir -p "$4)" + folder_.home() + R"("; printf n > "$4)" + folder_.home() + R"(/a"
touch )" + (folder_ / "started") +
                 "; sleep 60"));
    const std::uint32_t running = add(folder_.home(), folder_ / "out");
    const std::uint32_t waiting = add(home("b"), folder_ / "b");
    EXPECT_EQ(queue_->currentJob(), running);
    EXPECT_EQ(queue_->status(waiting), restorestatus::waiting);
    ASSERT_TRUE(waitFor([&] { return reports_.back().pending == 3; }));
    while (!fs::exists(folder_ / "started"))
        std::this_thread::yield();

    const auto begin = std::chrono::steady_clock::now();
    queue_->cancelAll();
    queue_->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
    EXPECT_EQ(queue_->status(running), restorestatus::cancelled);
    EXPECT_EQ(queue_->status(waiting), restorestatus::cancelled);
    EXPECT_EQ(folder_.read("out/a"), "old");
    EXPECT_FALSE(fs::exists(folder_ / "b") || hasStaging(folder_ / "out"));
    EXPECT_EQ(ends_.size(), 1U);
}

TEST_F(RestoreQueueTest, AJobOutlivesTheDaemonAndWhatAKilledOneLeftIsTakenAway) {
    folder_.write("home/a", "new");
    folder_.pretendBackUp();
    start(script("sleep 60"));
    const std::uint32_t job = add(home("a"), folder_ / "out/a");
    queue_.reset();                                // as when the machine is shut down
    for (int number = 1; number <= 20; ++number) { // as after an interrupted removal
        fs::create_directories(folder_ / "out/.kelvane-restore-9/1/" + std::to_string(number));
        fs::create_directory(folder_ / "out/.kelvane-restore-9/removed-" + std::to_string(number));
    }
    fs::permissions(folder_ / "out/.kelvane-restore-9", fs::perms::none);
    StopSignal stop;
    stop.set();
    EXPECT_FALSE(removeStaging(folder_ / "out/.kelvane-restore-9", &stop));
    EXPECT_TRUE(hasStaging(folder_ / "out"));
    std::string lines = "staging\t" + (folder_ / "out/.kelvane-restore-9") + "\t\n";
    for (const auto& [name, mode] : {std::pair("opened", 0700), {"changed", 0750}}) {
        fs::create_directory(folder_ / name);
        ASSERT_EQ(::chmod((folder_ / name).c_str(), static_cast<mode_t>(mode)), 0);
        lines += "access\t" + (folder_ / name) + '\t' + std::to_string(0500) + "\t\n";
    }
    std::ofstream(folder_ / "state/jobs", std::ios::app) << lines << "job\t8\t0\t50\t/half";
    start(copying());
    ASSERT_TRUE(waitFor([&] { return !ends_.empty(); }));
    EXPECT_EQ(queue_->status(job), restorestatus::finished);
    EXPECT_EQ(folder_.read("out/a"), "new");
    EXPECT_FALSE(hasStaging(folder_ / "out"));
    EXPECT_EQ(fs::status(folder_ / "opened").permissions(), static_cast<fs::perms>(0500));
    EXPECT_EQ(fs::status(folder_ / "changed").permissions(), static_cast<fs::perms>(0750));
    queue_.reset();
    start(copying());
    EXPECT_EQ(queue_->status(job), restorestatus::finished); // and not repeated
    EXPECT_EQ(add(home("a"), folder_ / "b"), job + 1);
}

// On a full or read-only disk no lock can be written, which restic retries for 44 s.
TEST_F(RestoreQueueTest, WhereNoLockCanBeMadeARestoreGoesWithoutOne) {
    folder_.write("home/a", "1");
    folder_.pretendBackUp();
    const auto statusWhen = [&](const std::string& trouble, const std::string& then) {
        queue_.reset();
        start(script("if [ \"${@: -1}\" != --no-lock ]; then echo '" + trouble + "' >&2; " + then + "; fi\n" +
                     copyScript));
        return queue_->status(restore(home("a"), folder_ / "b"));
    };
    const std::string retry = "Save(<lock/1>) returned error, retrying after 1s: ";
    EXPECT_EQ(statusWhen(retry + "connection reset", "exit 1"), restorestatus::incomplete);
    EXPECT_EQ(statusWhen(retry + "open /r: read-only file system", "sleep 600"), restorestatus::finished);
    EXPECT_EQ(statusWhen("write /r/locks/1-tmp: no space left on device", "exit 1"), restorestatus::finished);
}

TEST_F(RestoreQueueTest, WaitsForTheLockOfALivingProcessHoweverOldItIs) {
    folder_.write("home/a", "1");
    folder_.pretendBackUp();
    const auto statusBehind = [&](const std::string& lock) {
        const std::string looks = folder_.write("looks", "");
        queue_.reset();
        start(script("case $1 in list) echo id; echo >> " + looks + "; exit;;\ncat) echo \"{" + lock +
                     "}\"; exit;; esac\nif [ $(stat -c %s " + looks +
                     ") -lt 9 ]; then echo 'Fatal: repository is already locked' >&2; exit 1; fi\n" +
                     copyScript));
        return queue_->status(restore(home("a"), folder_ / "b"));
    };
    const std::string pid = R"(\"hostname\":\"$(uname -n)\",\"pid\":)";
    EXPECT_EQ(statusBehind(pid + R"(1,\"time\":\"2200-01-01T00:00:00Z\")"), restorestatus::finished);
    EXPECT_EQ(statusBehind(pid + R"(1,\"time\":\"2001-01-01T00:00:00Z\")"), restorestatus::finished);
}

} // namespace
} // namespace kelvane::tests
