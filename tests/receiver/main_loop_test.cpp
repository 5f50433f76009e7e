// A main-loop pass delivers what is complete in the ring at once: a file
// whose last byte came on a line that then went quiet, and every file of a
// burst, without waiting for any further byte.
#include "receiver/main_loop.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "receiver/counters.h"
#include "tests/receiver/pipeline_fixture.h"
#include "tests/support/file_bytes.h"

namespace {

using pipeline::framed;

using MainLoopTest = PipelineTest;

std::string body_of(size_t size, int seed) {
  std::string body(size, '\0');
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 7 + seed) % 256);
  return body;
}

// Sends `files` complete files, runs one pass, and checks that all of them
// were stored and no byte was left waiting for a successor.
void expect_delivered_in_one_pass(int files) {
  std::vector<std::string> bodies;
  for (int i = 0; i < files; ++i) {
    bodies.push_back(body_of(200 + 37 * static_cast<size_t>(i), i));
    pipeline::source.bytes += framed("NEWS", "ZIPA", "FILE" + std::to_string(i) + ".GZ        ", bodies.back());
  }
  main_loop_pass();
  EXPECT_EQ(pipeline::source.taken, pipeline::source.bytes.size());
  EXPECT_EQ(files_written, files) << "every complete file, with no further byte";
  EXPECT_EQ(ring_fill, 0);
  for (int i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "NEWS/NEWS%04d.GZ", i);
    EXPECT_EQ(read_file_bytes(name), bodies[static_cast<size_t>(i)]) << name;
  }
}

TEST_F(MainLoopTest, AFileIsDeliveredOnAQuietLine) { expect_delivered_in_one_pass(1); }

TEST_F(MainLoopTest, EveryFileOfABurstIsDeliveredBeforeAnyFurtherByte) { expect_delivered_in_one_pass(4); }

}  // namespace
