/*
 * Exercises the DOS file layer against the fixture's temporary directory, checking each result on
 * the host files through at(), read_bytes and write_bytes. The calls tested are dos_open,
 * dos_create, dos_create_new, dos_read, dos_write, dos_commit, dos_close, dos_append_text,
 * dos_exists, dos_get_attributes, dos_delete and dos_replace. Names are looked up whatever their
 * case, and a created file keeps its name as written. The read-only attribute blocks every later
 * write. Each failed call leaves the host errno for dos_last_error(). Handles are accepted only
 * when this layer opened them and has not yet closed them.
 */
#include "platform/dos/dos_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace {

class DosFileTest : public TempDirTest {
 protected:
  // True only when stat succeeds and the owner write bit is set, so a missing file also counts as
  // not writable.
  static bool owner_can_write(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) != 0;
  }
  // Mode 0444 clears the write bit for owner, group and others alike.
  static void make_read_only(const std::string& path) { chmod(path.c_str(), 0444); }
};

TEST_F(DosFileTest, OpenFindsAnyCaseAndNeverCreatesOrTruncates) {
  write_bytes(at("Comm.DAT"), "ABCDEFGH");
  // "COMM.DAT" finds the existing "Comm.DAT" on disk although the case differs.
  const int handle = dos_open("COMM.DAT");
  ASSERT_GE(handle, 0);
  char buffer[4];
  // The read leaves the position at 3, so the write covers bytes 3 and 4: "ABCDEFGH" becomes
  // "ABCxyFGH", still 8 bytes, which shows that opening did not truncate the file.
  EXPECT_EQ(dos_read(handle, buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "ABC");
  // The next write goes on from the read position; the tail stays.
  EXPECT_EQ(dos_write(handle, "xy", 2), 2);
  EXPECT_TRUE(dos_close(handle));
  EXPECT_EQ(read_bytes(at("Comm.DAT")), "ABCxyFGH");

  // A missing name gives -1, and neither its upper nor its lower case spelling appears afterwards.
  EXPECT_EQ(dos_open("MISSING.DAT"), -1);
  EXPECT_FALSE(std::filesystem::exists(at("MISSING.DAT")));
  EXPECT_FALSE(std::filesystem::exists(at("missing.dat")));
}

TEST_F(DosFileTest, ReadStopsAtEndOfFile) {
  write_bytes(at("short.dat"), "12345");
  const int handle = dos_open("SHORT.DAT");
  ASSERT_GE(handle, 0);
  char buffer[181] = {};
  // Only 5 of the 181 requested bytes remain, so the short count comes back; at end of file the
  // next read gives 0, not -1.
  EXPECT_EQ(dos_read(handle, buffer, sizeof buffer), 5);
  EXPECT_EQ(dos_read(handle, buffer, sizeof buffer), 0);
  EXPECT_TRUE(dos_close(handle));
}

TEST_F(DosFileTest, CreateTruncatesOrMakesTheNameAsWritten) {
  write_bytes(at("old.txt"), "old contents that are longer");
  // "OLD.TXT" matches the existing "old.txt", which is cut from 28 bytes to the 3 written; no
  // upper-case twin is made.
  int handle = dos_create("OLD.TXT", DOS_MODE_NORMAL);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(dos_write(handle, "new", 3), 3);
  EXPECT_TRUE(dos_close(handle));
  EXPECT_EQ(read_bytes(at("old.txt")), "new");
  EXPECT_FALSE(std::filesystem::exists(at("OLD.TXT")));

  // With no match the file gets the name exactly as written, and DOS_MODE_NORMAL leaves it
  // writable by its owner.
  handle = dos_create("Fresh.BIN", DOS_MODE_NORMAL);
  ASSERT_GE(handle, 0);
  EXPECT_TRUE(dos_close(handle));
  EXPECT_TRUE(std::filesystem::exists(at("Fresh.BIN")));
  EXPECT_TRUE(owner_can_write(at("Fresh.BIN")));

  // A missing directory on the way and the drive Q: both make creation fail with -1.
  EXPECT_EQ(dos_create("C:\\NODIR\\X.BIN", DOS_MODE_NORMAL), -1);
  EXPECT_EQ(dos_create("Q:\\X.BIN", DOS_MODE_NORMAL), -1);
}

TEST_F(DosFileTest, ReadOnlyAttributeIsHonoured) {
  // A file created read-only is still written through its creating handle.
  const int handle = dos_create("LOCKED.DAT", DOS_MODE_READ_ONLY);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(dos_write(handle, "data", 4), 4);
  EXPECT_TRUE(dos_close(handle));
  EXPECT_EQ(read_bytes(at("LOCKED.DAT")), "data");
  EXPECT_FALSE(owner_can_write(at("LOCKED.DAT")));

  // Starting from 0xFFFF means a call that left the value untouched cannot pass; a read-only file
  // reports exactly DOS_MODE_READ_ONLY and no other bit.
  uint16_t attributes = 0xFFFF;
  ASSERT_TRUE(dos_get_attributes("locked.dat", attributes));
  EXPECT_EQ(attributes, DOS_MODE_READ_ONLY);

  // Then nothing may write it, whoever runs the program.
  EXPECT_EQ(dos_open("locked.dat"), -1);
  // Creating over it with the normal mode cannot truncate it; appending and deleting are refused
  // too, and the 4 bytes survive.
  EXPECT_EQ(dos_create("locked.dat", DOS_MODE_NORMAL), -1);
  EXPECT_FALSE(dos_append_text("locked.dat", "more\n"));
  EXPECT_FALSE(dos_delete("locked.dat"));
  EXPECT_EQ(read_bytes(at("LOCKED.DAT")), "data");
}

TEST_F(DosFileTest, AppendTextStoresCrLfAndCreatesTheFile) {
  // The first call makes "Quarnel.STA" as written, and the second, spelled in capitals, appends to
  // that same file. Each '\n' becomes "\r\n", even one already preceded by '\r', so "with\r\n" is
  // stored as "with\r\r\n".
  EXPECT_TRUE(dos_append_text("C:\\Quarnel.STA", "12:00:00 Quarnel Started\n"));
  EXPECT_TRUE(dos_append_text("C:\\QUARNEL.STA", "line\nwith\r\nends\n"));
  EXPECT_EQ(read_bytes(at("Quarnel.STA")),
            "12:00:00 Quarnel Started\r\nline\r\nwith\r\r\nends\r\n");
  // Appending below a missing directory fails without making that directory.
  EXPECT_FALSE(dos_append_text("C:\\NODIR\\quarnel.sta", "x\n"));
  EXPECT_FALSE(std::filesystem::exists(at("NODIR")));
  std::filesystem::create_directory(at("adir"));
  // A name that resolves to a directory cannot be appended to.
  EXPECT_FALSE(dos_append_text("ADIR", "x\n"));
}

// A file size limit stops a write part way, as a full disk does: the line is
// appended whole or not at all, and a file made for a first line that could
// not be written is not left behind empty.
TEST_F(DosFileTest, AppendTextIsWholeOrNothingWhenWritingStopsPartWay) {
  // 90 bytes plus CRLF is 92, so a limit of 100 cuts the 26-byte line after 8 bytes.
  const std::string before = std::string(90, 'x') + "\r\n";
  write_bytes(at("quarnel.sta"), before);
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);  // EFBIG instead of the signal
  rlimit limited = saved;
  limited.rlim_cur = 100;  // room for 8 more bytes of the 26 of the line
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const bool appended = dos_append_text("QUARNEL.STA", "12:00:00 Quarnel Started\n");
  // Each reason is read straight after its call, before the limit is changed again.
  const int appended_error = dos_last_error();
  // A limit of 0 leaves no room for even the first byte of the new ferrors.dat.
  limited.rlim_cur = 0;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const bool first_line = dos_append_text("ferrors.dat", "12:00:00 NEWS (Aborted)\n");
  const int first_line_error = dos_last_error();
  // The limit and the signal handler are put back before the checks, so the final append has room
  // again.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous_handler);

  EXPECT_FALSE(appended);
  EXPECT_EQ(read_bytes(at("quarnel.sta")), before);
  EXPECT_FALSE(first_line);
  EXPECT_FALSE(std::filesystem::exists(at("ferrors.dat")));
  // The reason is the write's, not that of the mending after it.
  EXPECT_EQ(appended_error, EFBIG);
  EXPECT_EQ(first_line_error, EFBIG);
  // With room again, lines are appended as before.
  EXPECT_TRUE(dos_append_text("QUARNEL.STA", "12:00:01 Quarnel Terminated\n"));
  EXPECT_EQ(read_bytes(at("quarnel.sta")), before + "12:00:01 Quarnel Terminated\r\n");
}

// Every failure leaves its reason for dos_last_error(); neighbouring cases
// expect different reasons, so a reason left from the case before is caught.
TEST_F(DosFileTest, AFailedCallLeavesTheHostReason) {
  // Setup for the cases: a read-only file, a file whose name is taken, and a directory "Sub"; the
  // cases spell these in other cases, relying on case-insensitive lookup.
  write_bytes(at("ro.dat"), "r");
  make_read_only(at("ro.dat"));
  write_bytes(at("taken.dat"), "t");
  std::filesystem::create_directory(at("Sub"));
  struct Case {
    const char* what;
    std::function<bool()> fails;
    int reason;
  };
  const Case cases[] = {
      {"open a missing file", [] { return dos_open("MISSING.DAT") < 0; }, ENOENT},
      {"open a read-only file", [] { return dos_open("RO.DAT") < 0; }, EACCES},
      {"open below a missing directory", [] { return dos_open("NODIR\\X.DAT") < 0; }, ENOENT},
      {"create over a directory", [] { return dos_create("SUB", DOS_MODE_NORMAL) < 0; }, EISDIR},
      {"create a new file over a taken name", [] { return dos_create_new("TAKEN.DAT", DOS_MODE_NORMAL) < 0; },
       EEXIST},
      {"create a new file over a read-only name", [] { return dos_create_new("RO.DAT", DOS_MODE_NORMAL) < 0; },
       EACCES},
      {"close a handle never opened", [] { return !dos_close(63); }, EBADF},
      {"append to a read-only file", [] { return !dos_append_text("ro.dat", "x\n"); }, EACCES},
      {"append on an unmapped drive", [] { return !dos_append_text("Q:\\LOG.TXT", "x\n"); }, ENOENT},
      {"delete a directory", [] { return !dos_delete("SUB"); }, EISDIR},
      {"replace from a missing file", [] { return !dos_replace("GONE.TMP", "TAKEN.DAT"); }, ENOENT},
  };
  for (const Case& failing : cases) {
    EXPECT_TRUE(failing.fails()) << failing.what;
    // strerror shows the text of the reason actually received next to the case's description.
    EXPECT_EQ(dos_last_error(), failing.reason) << failing.what << ": " << std::strerror(dos_last_error());
  }
}

TEST_F(DosFileTest, ExistsAttributesAndDelete) {
  std::filesystem::create_directory(at("Sub"));
  write_bytes(at("Sub/File.Txt"), "x");
  // Each component is matched ignoring case, and a directory counts as existing; a missing
  // directory on the way gives false.
  EXPECT_TRUE(dos_exists("SUB\\FILE.TXT"));
  EXPECT_TRUE(dos_exists("C:\\SUB"));
  EXPECT_FALSE(dos_exists("SUB\\OTHER.TXT"));
  EXPECT_FALSE(dos_exists("NOPE\\FILE.TXT"));

  // With the 0xFFFF start, a directory must report the directory attribute alone; a missing file
  // makes the call return false.
  uint16_t attributes = 0xFFFF;
  ASSERT_TRUE(dos_get_attributes("SUB", attributes));
  EXPECT_EQ(attributes, DOS_ATTRIBUTE_DIRECTORY);
  EXPECT_FALSE(dos_get_attributes("SUB\\OTHER.TXT", attributes));

  // A directory cannot be deleted; the file is deleted once, and a second delete fails because it
  // is gone.
  EXPECT_FALSE(dos_delete("SUB"));
  EXPECT_TRUE(dos_delete("sub\\file.txt"));
  EXPECT_FALSE(std::filesystem::exists(at("Sub/File.Txt")));
  EXPECT_FALSE(dos_delete("sub\\file.txt"));
}

TEST_F(DosFileTest, CreateNewAndReplace) {
  write_bytes(at("NEWS0000.GZ"), "old body");
  // create_new refuses a name that exists in any case, while the temporary name is new and gets a
  // handle.
  EXPECT_EQ(dos_create_new("news0000.gz", DOS_MODE_NORMAL), -1);
  const int handle = dos_create_new("~part.tmp", DOS_MODE_NORMAL);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(dos_write(handle, "new", 3), 3);
  EXPECT_TRUE(dos_commit(handle));
  EXPECT_TRUE(dos_close(handle));

  // The temporary file takes the target's place: the target holds "new" and the temporary name is
  // gone, so repeating the call fails for lack of a source.
  EXPECT_TRUE(dos_replace("~PART.TMP", "news0000.gz"));
  EXPECT_EQ(read_bytes(at("NEWS0000.GZ")), "new");
  EXPECT_FALSE(std::filesystem::exists(at("~part.tmp")));
  EXPECT_FALSE(dos_replace("~PART.TMP", "news0000.gz"));
}

TEST_F(DosFileTest, HandlesAreOnlyThoseThisLayerOpened) {
  // Descriptors the layer never handed out stay untouched.
  for (const int stray : {-1, 0, 1, 2, 3, 4, 5, 1000}) {
    SCOPED_TRACE(stray);
    char byte;
    EXPECT_FALSE(dos_close(stray));
    EXPECT_EQ(dos_read(stray, &byte, 1), -1);
    EXPECT_EQ(dos_write(stray, "x", 1), -1);
    EXPECT_FALSE(dos_commit(stray));
  }
  // stdin and stderr are still open after dos_close was refused on them.
  EXPECT_NE(fcntl(0, F_GETFD), -1);
  EXPECT_NE(fcntl(2, F_GETFD), -1);

  // A closed handle is dead; its number may come back for the next file.
  write_bytes(at("a.dat"), "a");
  const int handle = dos_open("A.DAT");
  ASSERT_GE(handle, 0);
  EXPECT_TRUE(dos_close(handle));
  // A second close of the same handle fails, and a read on it gives -1.
  EXPECT_FALSE(dos_close(handle));
  char byte;
  EXPECT_EQ(dos_read(handle, &byte, 1), -1);
}

TEST_F(DosFileTest, RunningOutOfHandlesFailsCleanly) {
  write_bytes(at("many.dat"), "m");
  std::vector<int> handles;
  // Opens until refused; the cap of 1000 stops the loop if no limit is ever reached, and the check
  // below requires that a limit was hit.
  for (int i = 0; i < 1000; ++i) {
    const int handle = dos_open("MANY.DAT");
    if (handle < 0) break;
    handles.push_back(handle);
  }
  EXPECT_LT(handles.size(), 1000u);
  EXPECT_GT(handles.size(), 15u);  // DOS gave a program at least 15 files
  for (const int handle : handles) EXPECT_TRUE(dos_close(handle));
  // Opening again after every handle was closed must succeed, which shows the closes freed their
  // slots.
  const int again = dos_open("MANY.DAT");
  EXPECT_GE(again, 0);
  EXPECT_TRUE(dos_close(again));
}

}  // namespace
