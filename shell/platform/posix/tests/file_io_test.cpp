/*
 * Checks the two file writers against a real folder in the temp directory. write_private_file must
 * leave a file that only its owner can read or write, holding exactly the new text. It must
 * replace any older file or symlink at that name rather than write through it, and it must fail on
 * a missing parent folder. append_whole must create its file and add to the end of it. The helpers
 * read a file back whole and report its permission bits without following links.
 */
#include "platform/posix/file_io.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace vantlock::platform {
namespace {

namespace fs = std::filesystem;

// The process id in the name keeps test processes apart; the destructor removes the folder and
// everything in it, and copy and move are deleted so only one object ever removes it.
struct ScratchFolder {
    fs::path path = fs::temp_directory_path() / ("vantlock-file-io-" + std::to_string(::getpid()));
    ScratchFolder() { fs::create_directories(path); }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;
    ScratchFolder(ScratchFolder &&) = delete;
    ScratchFolder &operator=(ScratchFolder &&) = delete;
    ~ScratchFolder() { fs::remove_all(path); }
};

std::string contents(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// lstat, not stat, so a symlink reports its own mode; masking with 07777 drops the file-type bits,
// so a regular file's 0100600 comes back as 0600.
unsigned mode_of(const fs::path &file) {
    struct stat info {};
    EXPECT_EQ(::lstat(file.c_str(), &info), 0);
    return info.st_mode & 07777U;
}

TEST(PrivateFile, OnlyTheOwnerCanReadItAndItReplacesWhatWasThere) {
    ScratchFolder scratch;
    const auto secret = scratch.path / ".secret";

    // write_private_file returns an error code, which converts to false on success.
    EXPECT_FALSE(write_private_file(secret, "first"));
    EXPECT_EQ(contents(secret), "first");
    EXPECT_EQ(mode_of(secret), 0600U);

    // An older, readable file of that name is replaced, not rewritten in place with its old mode.
    fs::remove(secret);
    { std::ofstream(secret) << "old and longer content"; }
    // This gives mode 0604, readable by others; the write must still end at 0600.
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    EXPECT_FALSE(write_private_file(secret, "second"));
    EXPECT_EQ(contents(secret), "second");
    EXPECT_EQ(mode_of(secret), 0600U);

    // A link planted at that name is replaced too; its target is left alone.
    const auto target = scratch.path / "target";
    { std::ofstream(target) << "untouched"; }
    fs::remove(secret);
    fs::create_symlink(target, secret);
    EXPECT_FALSE(write_private_file(secret, "third"));
    EXPECT_EQ(contents(target), "untouched");
    EXPECT_FALSE(fs::is_symlink(secret));
    EXPECT_EQ(contents(secret), "third");

    // ENOENT from the missing parent is the error whose message is compared.
    EXPECT_EQ(write_private_file(scratch.path / "missing-folder" / "x", "y").message(), "No such file or directory");
}

TEST(AppendWhole, AppendsAndCreates) {
    ScratchFolder scratch;
    const auto log = scratch.path / "out.log";
    EXPECT_TRUE(append_whole(log, "one\n"));
    EXPECT_TRUE(append_whole(log, "two\n"));
    EXPECT_EQ(contents(log), "one\ntwo\n");
    EXPECT_FALSE(append_whole(scratch.path / "missing-folder" / "x.log", "lost\n"));
}

} // namespace
} // namespace vantlock::platform
