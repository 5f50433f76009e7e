// The sender as a program: what reaches each kind of line, the manifest,
// the capture, pacing, and how it ends.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_runner.h"
#include "tests/quarnel/broadcast.h"
#include "tools/line_sink.h"
#include "tools/manifest.h"

namespace {

const char EXAMPLE_HEADER[] = "\x01########PAGESAT,NEWS,ZIPB,ABCDFILENAME.ZIP,00012345,TOP.";
const char EXAMPLE_FOOTPRINT[] = "\x01########PAGESAT,NEWS,ZIPB,ABCDFILENAME.ZIP,00012345,BOT.";

class QrsendProgram : public ::testing::Test {
 protected:
  // Each test gets its own directory, named after the process id and the test, and emptied first
  // so that files from an earlier run cannot satisfy a check.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("qrsend_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    if (sender_.pid > 0) wait_program(sender_, 0);
    std::filesystem::remove_all(dir_);
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  std::string write_sample(const std::string& name, size_t size, unsigned seed) {
    const std::string bytes = test_body(size, seed);
    std::ofstream(path(name), std::ios::binary) << bytes;
    return bytes;
  }

  // The program's standard output goes to out and its standard error to err; without --manifest
  // the manifest lines appear on err.
  void start(std::vector<std::string> args) {
    args.insert(args.begin(), QRSEND_PATH);
    ASSERT_TRUE(start_program(args, path("out"), path("err"), sender_));
  }

  // Keeps only lines that parse as file lines, so the end line and other messages drop out.
  std::vector<ManifestFile> manifest_files(const std::string& manifest) {
    std::vector<ManifestFile> files;
    std::istringstream lines(manifest);
    std::string line;
    while (std::getline(lines, line)) {
      ManifestFile file;
      if (parse_manifest_file_line(line, file)) files.push_back(file);
    }
    return files;
  }

  // Reads the far end of a line until `total` bytes came or it closes.
  std::string read_line(int fd, size_t total) {
    std::string got;
    char buffer[8192];
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls in 100 ms steps so that the 60 s limit is checked often; end of file or a read error
    // stops the read early.
    while (got.size() < total && std::chrono::steady_clock::now() < give_up) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }

  // Reads, slowly at first so that the sender meets a full buffer, until the
  // manifest's end line says all bytes are there.
  std::string read_until_end(int fd, const std::string& manifest_path) {
    std::string got;
    char buffer[4096];
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
      // The manifest is reread every round; until its end line appears the total is 0 and reading
      // goes on.
      const size_t total = end_bytes(read_text_file(manifest_path));
      if (total != 0 && got.size() >= total) break;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
      // Under 100000 bytes, a 5 ms pause after each read keeps the reader slower than the line.
      if (got.size() < 100000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return got;
  }

  // Reads the number right after the tab of the first end line; stoul stops at the next tab, and 0
  // means no end line has arrived yet.
  static size_t end_bytes(const std::string& manifest) {
    const size_t at = manifest.find("\nend\t");
    return at == std::string::npos ? 0 : std::stoul(manifest.substr(at + 5));
  }

  std::filesystem::path dir_;
  RunningProgram sender_;
};

TEST_F(QrsendProgram, StreamOnStandardOutputIsTheFramedFilesAndTheManifestSaysSo) {
  const std::string body = write_sample("sample.bin", 12345, 1);
  // The first file is sent as it is; --inject wrong-kind plants that fault in the file named after
  // it, so the two frames differ only in the second footprint.
  start({"-t", "NEWS", "-v", "ZIPB", "-n", "ABCDFILENAME.ZIP", path("sample.bin"), "--inject", "wrong-kind", "-n",
         "ABCDFILENAME.ZIP", path("sample.bin"), "--seed", "3"});
  ASSERT_EQ(wait_program(sender_, 30000), 0) << read_text_file(path("err"));
  const std::string stream = read_text_file(path("out"));
  const std::string good = std::string(EXAMPLE_HEADER, 57) + body + std::string(EXAMPLE_FOOTPRINT, 57);
  // Without -o the stream goes to standard output: two frames of 57 + 12345 + 57 = 12459 bytes
  // each.
  ASSERT_EQ(stream.size(), 2 * good.size());
  EXPECT_EQ(stream.substr(0, good.size()), good);
  // The second footprint differs in its kind only.
  EXPECT_EQ(stream.substr(good.size(), good.size() - 4), good.substr(0, good.size() - 4));
  // The last 4 bytes are the kind and the closing period; the kind must be neither of the two
  // record kinds.
  const std::string kind = stream.substr(stream.size() - 4, 3);
  EXPECT_TRUE(kind != "BOT" && kind != "TOP") << kind;

  const std::vector<ManifestFile> files = manifest_files(read_text_file(path("err")));
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].offset, 0);
  EXPECT_EQ(files[0].fault, "none");
  EXPECT_EQ(files[0].outcome, "filed");
  EXPECT_EQ(files[1].offset, static_cast<int64_t>(good.size()));
  EXPECT_EQ(files[1].fault, "wrong-kind");
  EXPECT_EQ(files[1].outcome, "incorrect foot print");
  EXPECT_EQ(files[1].name, "ABCDFILENAME.ZIP");
  EXPECT_EQ(files[1].length, 12345);
  EXPECT_NE(read_text_file(path("err")).find("\nend\t" + std::to_string(stream.size()) + "\t2\t1\n"),
            std::string::npos);
}

TEST_F(QrsendProgram, PtyCarriesEveryByteThroughAFullBufferAndWaitsForTheReceiver) {
  write_sample("a.news", 150000, 2);
  write_sample("b.mail", 3000, 3);
  write_sample("c.fido", 1, 4);
  const std::string link = path("com1");
  // Three files repeated three times give nine frames in all.
  start({"-o", "pty:" + link, "--capture", path("capture"), "--manifest", path("manifest"), "--lead", "100",
         "--noise", "10-50", "--fault", "all=0.5", "--seed", "11", "--repeat", "3", path("a.news"), path("b.mail"),
         path("c.fido")});
  // "linked from" on err means the pty link exists and can be opened.
  ASSERT_TRUE(wait_for_text(path("err"), "linked from", 10000)) << read_text_file(path("err"));
  const int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  const std::string got = read_until_end(fd, path("manifest"));
  const std::string manifest = read_text_file(path("manifest"));
  const std::string capture = read_text_file(path("capture"));
  EXPECT_EQ(got.size(), end_bytes(manifest));
  // The capture must hold exactly the bytes the line carried, noise and faults included.
  EXPECT_TRUE(got == capture) << "the line and the capture differ";
  EXPECT_EQ(manifest_files(manifest).size(), 9u);
  // Every file starts where the manifest says.
  for (const ManifestFile& file : manifest_files(manifest)) {
    EXPECT_EQ(got.compare(static_cast<size_t>(file.offset), 17, "\x01########PAGESAT,"), 0) << file.sequence;
  }
  // The sender holds the line until the receiver lets go.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // wait_program with timeout 0 returns -1 while the sender still runs.
  EXPECT_EQ(wait_program(sender_, 0), -1) << "the sender did not wait for the receiver";
  start({"-o", "pty:" + link, "--manifest", path("manifest2"), path("c.fido")});
  ASSERT_TRUE(wait_for_text(path("err"), "linked from", 10000));
  const int again = open(link.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(again, 0);
  ASSERT_TRUE(wait_for_text(path("manifest2"), "\nend\t", 10000));
  // Closing the receiver's end lets this sender finish with status 0 and remove its link.
  close(again);
  EXPECT_EQ(wait_program(sender_, 10000), 0) << read_text_file(path("err"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link))) << "the link is left behind";
  close(fd);
}

TEST_F(QrsendProgram, ReceiverLeavingMidStreamIsReported) {
  // 2000000 bytes cannot pass before the receiver hangs up after reading 1000, so the hang-up
  // comes mid-file: status 2, and no file counted as finished.
  write_sample("big.news", 2000000, 5);
  const std::string link = path("com1");
  start({"-o", "pty:" + link, "--manifest", path("manifest"), path("big.news")});
  ASSERT_TRUE(wait_for_text(path("err"), "linked from", 10000));
  const int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(read_line(fd, 1000).substr(0, 17), "\x01########PAGESAT,");
  close(fd);
  EXPECT_EQ(wait_program(sender_, 20000), 2);
  EXPECT_NE(read_text_file(path("err")).find("hung up after 0 files"), std::string::npos)
      << read_text_file(path("err"));
}

TEST_F(QrsendProgram, StopSignalEndsAHeldLine) {
  write_sample("c.fido", 10, 4);
  const std::string link = path("com1");
  start({"-o", "pty:" + link, "--manifest", path("manifest"), path("c.fido")});
  ASSERT_TRUE(wait_for_text(path("err"), "linked from", 10000));
  // A sender held waiting for its receiver ends on SIGTERM with status 3.
  kill(sender_.pid, SIGTERM);
  EXPECT_EQ(wait_program(sender_, 10000), 3);
}

TEST_F(QrsendProgram, TcpListenerServesItsFirstClient) {
  write_sample("a.news", 70000, 6);
  start({"-o", "tcp:127.0.0.1:0", "--capture", path("capture"), "--manifest", path("manifest"), "--noise", "1-99",
         "--fault", "all=0.5", "--repeat", "4", path("a.news")});
  ASSERT_TRUE(wait_for_text(path("err"), "line 127.0.0.1:", 10000)) << read_text_file(path("err"));
  const std::string err = read_text_file(path("err"));
  // stoi reads the port's digits and stops at the first non-digit.
  const int port = std::stoi(err.substr(err.find("127.0.0.1:") + 10));
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string got = read_line(fd, SIZE_MAX);  // until the sender closes
  close(fd);
  EXPECT_EQ(wait_program(sender_, 10000), 0) << read_text_file(path("err"));
  const std::string manifest = read_text_file(path("manifest"));
  EXPECT_EQ(got.size(), end_bytes(manifest));
  EXPECT_TRUE(got == read_text_file(path("capture")));
  EXPECT_EQ(manifest_files(manifest).size(), 4u);
}

TEST_F(QrsendProgram, TcpConnectSendsToASerialServer) {
  write_sample("a.news", 30000, 10);
  const int server = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding to port 0 and reading it back with getsockname gives a free port for the sender to
  // connect to.
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(server, 1), 0);
  socklen_t size = sizeof address;
  getsockname(server, reinterpret_cast<sockaddr*>(&address), &size);
  start({"-o", "tcp-connect:127.0.0.1:" + std::to_string(ntohs(address.sin_port)), "--capture", path("capture"),
         "--manifest", path("manifest"), "--repeat", "2", path("a.news")});
  const int fd = accept(server, nullptr, nullptr);
  ASSERT_GE(fd, 0);
  const std::string got = read_line(fd, SIZE_MAX);
  close(fd);
  close(server);
  EXPECT_EQ(wait_program(sender_, 10000), 0) << read_text_file(path("err"));
  // Each of the two copies is the 30000-byte body plus 114 bytes of header and footprint, since no
  // noise or fault was asked for.
  EXPECT_EQ(got.size(), 2u * (30000 + 114));
  EXPECT_TRUE(got == read_text_file(path("capture")));
}

TEST_F(QrsendProgram, PacedStreamTakesItsLineTime) {
  write_sample("a.news", 100, 7);
  const auto started = std::chrono::steady_clock::now();
  // 4 copies of 214 bytes at 9600 baud: 856 bytes, 0.89 s of line time.
  start({"-o", path("stream"), "--baud", "9600", "--repeat", "4", path("a.news")});
  ASSERT_EQ(wait_program(sender_, 30000), 0) << read_text_file(path("err"));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // 0.8 leaves some room below the 0.89 s of line time.
  EXPECT_GE(seconds, 0.8);
  EXPECT_EQ(read_text_file(path("stream")).size(), 856u);
}

TEST_F(QrsendProgram, RecordsALineIntoACaptureForReplay) {
  const std::string data = write_sample("broadcast", 100000, 8);
  const std::string link = path("feed");
  start({"--record", "pty:" + link, "--capture", path("capture")});
  ASSERT_TRUE(wait_for_text(path("err"), "linked from", 10000)) << read_text_file(path("err"));
  const int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  // The feed goes in 7000-byte pieces, 15 writes for 100000 bytes.
  for (size_t at = 0; at < data.size(); at += 7000) {
    const size_t piece = std::min<size_t>(7000, data.size() - at);
    ASSERT_EQ(write(fd, data.data() + at, piece), static_cast<ssize_t>(piece));
  }
  // The recorder must have read everything before the hang-up ends it.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (read_text_file(path("capture")).size() < data.size() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  close(fd);
  EXPECT_EQ(wait_program(sender_, 10000), 0) << read_text_file(path("err"));
  EXPECT_TRUE(read_text_file(path("capture")) == data);
  // The recorder reports its byte count on err.
  EXPECT_NE(read_text_file(path("err")).find("recorded 100000 bytes"), std::string::npos);

  // A byte limit ends it with exactly that many bytes.
  start({"--record", "pty:" + link, "--capture", path("capture"), "--record-bytes", "1234"});
  ASSERT_TRUE(wait_for_text(path("err"), "linked from", 10000));
  const int again = open(link.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(again, 0);
  // More than the limit: the recorder may end (and hang the terminal up)
  // while the write is still under way, which then returns what went in.
  ASSERT_GE(write(again, data.data(), 5000), 1234);
  EXPECT_EQ(wait_program(sender_, 10000), 0) << read_text_file(path("err"));
  close(again);
  // The capture holds the first 1234 bytes and no more.
  EXPECT_TRUE(read_text_file(path("capture")) == data.substr(0, 1234));
}

TEST_F(QrsendProgram, NothingIsSentBeforeTheReadyFileSaysSo) {
  write_sample("a.news", 500, 9);
  // The ready file's last line reports a termination, so the sender must hold back.
  std::ofstream(path("quarnel.sta")) << "12:00:00 Quarnel Terminated\r\n";
  start({"-o", path("stream"), "--ready-file", path("quarnel.sta"), path("a.news")});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(read_text_file(path("stream")).size(), 0u);
  EXPECT_EQ(wait_program(sender_, 0), -1) << "the sender did not wait";
  start({"-o", path("stream"), "--ready-file", path("quarnel.sta"), path("a.news")});
  // Appending a started line releases the sender; 500 + 114 = 614 bytes reach the stream.
  std::ofstream(path("quarnel.sta"), std::ios::app) << "12:00:01 Quarnel Started\r\n";
  EXPECT_EQ(wait_program(sender_, 10000), 0) << read_text_file(path("err"));
  EXPECT_EQ(read_text_file(path("stream")).size(), 614u);
}

TEST(Pacing, EachByteIsDueAfterTenBitTimes) {
  // A byte is due at start + bytes × 10 bit times: 960 bytes at 9600 baud are 9600 bits, 1 s; 3
  // bytes at 300 baud are 0.1 s; a start of 5 ns is added as it is.
  EXPECT_EQ(pace_due_ns(0, 0, 9600), 0);
  EXPECT_EQ(pace_due_ns(0, 960, 9600), 1000000000);
  EXPECT_EQ(pace_due_ns(5, 11520, 115200), 1000000005);
  EXPECT_EQ(pace_due_ns(0, 3, 300), 100000000);
  // No overflow in a long run: 4e9 bytes times 1e10 does not fit 64 bits.
  EXPECT_EQ(pace_due_ns(0, 4000000000LL, 115200), 347222222222222LL);
}

TEST_F(QrsendProgram, EmptyAndMissingFilesAreRefusedBeforeAnythingIsSent) {
  std::ofstream(path("empty.news")).flush();
  write_sample("good.news", 10, 1);
  // The empty file comes after a good one, yet the exit status is 1 and no stream file exists, so
  // every file is checked before output starts.
  start({"-o", path("stream"), path("good.news"), path("empty.news")});
  EXPECT_EQ(wait_program(sender_, 10000), 1);
  EXPECT_NE(read_text_file(path("err")).find("empty file"), std::string::npos) << read_text_file(path("err"));
  EXPECT_FALSE(std::filesystem::exists(path("stream")));
  start({"-o", path("stream"), path("good.news"), path("nosuch.news")});
  EXPECT_EQ(wait_program(sender_, 10000), 1);
  // A missing file is refused the same way and named in the message.
  EXPECT_NE(read_text_file(path("err")).find("nosuch.news"), std::string::npos);
}

}  // namespace
