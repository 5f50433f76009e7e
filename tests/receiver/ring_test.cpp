/*
 * Tests the receive ring. pump_receive moves waiting source bytes as a chunk to the write
 * position; a chunk that reaches the wrap point is kept whole past that point, and its last byte
 * is recorded in ring_last. The writer is held behind unread bytes unless an overrun is allowed.
 * Tests set ring_write, ring_read, ring_fill and ring_last directly or through the fixture's
 * source, then check the hunt on a record split across the wrap, ring_rewind, and how keys and the
 * attention flag stop or leave the copy.
 */
#include "receiver/ring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/base/attention.h"
#include "platform/bios/keyboard.h"
#include "tests/receiver/pipeline_fixture.h"

namespace {

using RingTest = PipelineTest;

// Puts the writer and the reader at `position` with nothing waiting.
void empty_ring_at(int32_t position) {
  // ring_last is left as it was, so a lap end set earlier still holds.
  ring_write = position;
  ring_read = position;
  ring_fill = 0;
}

std::string pattern(size_t count, int seed) {
  std::string bytes(count, '\0');
  // Values run from 2 to 252, so no pattern byte is zero or the 0x01 record marker.
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 7 + seed) % 251 + 2);
  return bytes;
}

TEST_F(RingTest, ChunksWrapAtTheEndOfTheLap) {
  struct Case {
    const char* what;
    int32_t start;
    int32_t waiting;
    int32_t moved;
    int32_t write_after;
    int32_t last_after;
  };
  // Each row starts from ring_reset, where ring_last is 257989. A chunk whose end reaches that
  // point wraps: 257000 + 989 = 257989 sends the writer to 0 and sets ring_last to 257988, the
  // chunk's last byte. 988 bytes end at 257988 and do not wrap. From 257988 a 4096-byte chunk runs
  // on to 262083 and stays contiguous. One pump moves at most 4096 bytes.
  const Case cases[] = {
      {"middle of the ring", 1000, 3000, 3000, 4000, 257989},
      {"ends at 257,987: no wrap", 257000, 988, 988, 257988, 257989},
      {"ends at 257,988: wrap", 257000, 989, 989, 0, 257988},
      {"4096 from 257,988", 257988, 4096, 4096, 0, 262083},
      {"more than a chunk waits", 0, 5000, 4096, 4096, 257989},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ring_reset();
    empty_ring_at(c.start);
    pipeline::source = {};
    pipeline::source.bytes = pattern(static_cast<size_t>(c.waiting), c.start);
    ASSERT_EQ(pump_receive(serve_operator_between_bytes), 1);
    EXPECT_EQ(ring_write, c.write_after);
    EXPECT_EQ(ring_last, c.last_after);
    EXPECT_EQ(ring_fill, c.moved);
    EXPECT_EQ(pipeline::source.taken, static_cast<size_t>(c.moved));
    EXPECT_EQ(std::memcmp(rx_ring + c.start, pipeline::source.bytes.data(), c.moved), 0)
        << "chunk not stored contiguously from the write position";
  }
}

TEST_F(RingTest, NothingWaitingChangesNothing) {
  empty_ring_at(500);
  EXPECT_EQ(pump_receive(serve_operator_between_bytes), 0);
  EXPECT_EQ(ring_write, 500);
  EXPECT_EQ(ring_fill, 0);
  EXPECT_EQ(ring_last, RING_WRAP_AT);
}

TEST_F(RingTest, WriterNeverRunsOverUnconsumedBytes) {
  struct Case {
    const char* what;
    int32_t write, read, fill, last;
    bool overrun;
    int32_t room;
  };
  // Room is what one pump may write. When the writer leads within its lap, room is a full chunk. A
  // writer a lap ahead gets read minus write, 1000 - 100 = 900, with fill 260000 - 1000 + 1 + 100
  // = 259101. A full ring has writer and reader at one index and gets zero. While the reader is
  // still past the wrap point, the writer at 100 may run to RING_WRAP_AT - 1. An allowed overrun
  // restores a full chunk.
  const Case cases[] = {
      {"writer ahead in the lap", 5000, 1000, 4000, 260000, false, RX_CHUNK_MAX},
      {"writer a lap ahead", 100, 1000, 259101, 260000, false, 900},
      {"ring full", 1000, 1000, 260001, 260000, false, 0},
      {"reader behind the wrap point", 100, 259000, 1101, 260000, false, RING_WRAP_AT - 1 - 100},
      {"header too long for the ring held", 100, 1000, 259101, 260000, true, RX_CHUNK_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ring_reset();
    ring_write = c.write;
    ring_read = c.read;
    ring_fill = c.fill;
    ring_last = c.last;
    ring_allow_overrun(c.overrun);
    EXPECT_EQ(ring_room(), c.room);
  }
  // Bytes that do not fit stay with the source, and the scanner still gets
  // its pass so that it can make room.
  ring_reset();
  ring_write = 100;
  ring_read = 1000;
  ring_fill = 259101;
  ring_last = 260000;
  rx_ring[1000] = 0x77;
  pipeline::source = {};
  pipeline::source.bytes = std::string(5000, 'x');
  // The first pump writes only the 900 bytes up to the reader at 1000 and leaves the byte there
  // unchanged; the second moves nothing but still returns 1.
  EXPECT_EQ(pump_receive(serve_operator_between_bytes), 1);
  EXPECT_EQ(ring_write, 1000);
  EXPECT_EQ(rx_ring[1000], 0x77);
  EXPECT_EQ(pump_receive(serve_operator_between_bytes), 1) << "a full ring must still let the scanner run";
  EXPECT_EQ(ring_write, 1000);
  EXPECT_EQ(pipeline::source.taken, 900u);
}

TEST_F(RingTest, RecordsAcrossTheWrapPointParseAtEveryOffset) {
  const int32_t last = 260000;
  // The second name has a zero byte at its third position, so the name cut is also tested across
  // the wrap.
  const std::string names[] = {"ABCDFILENAME.ZIP", std::string("AB\0DEFGHIJKLMNO", 16)};
  for (const std::string& name : names) {
    const std::string record = pipeline::header("NEWS", "ZIPB", name, 4321);
    file_record contiguous{};
    ASSERT_EQ(parse_record(reinterpret_cast<const uint8_t*>(record.data()), contiguous), 1);
    // For every split from 1 to 56, the first in_lap header bytes end the lap at 260000, the rest
    // start at index 0, and ten bytes wait behind.
    for (int32_t in_lap = 1; in_lap <= 56; ++in_lap) {
      SCOPED_TRACE(in_lap);
      ring_reset();
      ring_last = last;
      std::memset(rx_ring + last + 1, '#', RING_BYTES - last - 1);  // stale bytes of no lap
      const int32_t start = last - in_lap + 1;
      std::memcpy(rx_ring + start, record.data(), static_cast<size_t>(in_lap));
      std::memcpy(rx_ring, record.data() + in_lap, static_cast<size_t>(57 - in_lap));
      ring_read = start;
      ring_write = 57 - in_lap + 10;
      // Fill counts the in_lap bytes at the lap's end plus everything from 0 up to the writer, 57
      // + 10 in all.
      ring_fill = in_lap + ring_write;
      ASSERT_EQ(hunt_header(), 1);
      EXPECT_STREQ(current_header.name, contiguous.name);
      EXPECT_STREQ(current_header.type, contiguous.type);
      EXPECT_STREQ(current_header.variant, contiguous.variant);
      EXPECT_STREQ(current_header.kind, contiguous.kind);
      EXPECT_EQ(current_header.length, contiguous.length);
      // After the hunt the reader stands just past the record, 57 - in_lap into the new lap,
      // leaving only the ten trailing bytes.
      EXPECT_EQ(ring_read, 57 - in_lap);
      EXPECT_EQ(ring_fill, 10);
    }
  }
}

TEST_F(RingTest, RewindFarFromZero) {
  empty_ring_at(0);
  pipeline::source.bytes = pattern(10000, 1);
  while (pump_receive(serve_operator_between_bytes) == 1) {
  }
  ASSERT_EQ(ring_write, 10000);
  // Three pumps move 4096, 4096 and 1808 bytes, and the fourth returns 0. The rewind puts the
  // reader REWIND_BYTES behind the writer, so fill drops from the 10000 unread bytes to
  // REWIND_BYTES.
  ring_rewind();
  EXPECT_EQ(ring_read, 10000 - REWIND_BYTES);
  EXPECT_EQ(ring_fill, REWIND_BYTES);
}

TEST_F(RingTest, RewindNearZeroStepsBackAroundTheLap) {
  // A reader that keeps up, a whole lap and 100 bytes more.
  pipeline::source.burst = RX_CHUNK_MAX;
  // 62 chunks end at 253952 and the 63rd reaches 258048, past 257989, so it wraps with ring_last
  // 63 * 4096 - 1. The last 100 bytes then land at 0 to 99.
  pipeline::source.bytes = pattern(63 * 4096 + 100, 3);
  while (pump_receive(serve_operator_between_bytes) == 1) ring_consume(ring_fill);
  ASSERT_EQ(ring_last, 63 * 4096 - 1);
  ASSERT_EQ(ring_write, 100);
  ring_rewind();
  EXPECT_EQ(ring_fill, REWIND_BYTES);
  // Only 100 rewound bytes lie in the new lap; the other REWIND_BYTES - 100 are taken from the end
  // of the old lap.
  EXPECT_EQ(ring_read, 63 * 4096 - (REWIND_BYTES - 100));
  // The reader sees exactly the newest 4097 bytes, in the order received.
  std::string seen;
  // ring_position(k) gives the ring index of the k-th unread byte, stepping from ring_last on to
  // 0.
  for (int32_t k = 0; k < ring_fill; ++k) seen += static_cast<char>(rx_ring[ring_position(k)]);
  EXPECT_EQ(seen, pipeline::source.bytes.substr(pipeline::source.bytes.size() - REWIND_BYTES));
}

TEST_F(RingTest, RewindBeforeTheFirstWrapStopsAtZero) {
  pipeline::source.bytes = pattern(100, 5);
  ASSERT_EQ(pump_receive(serve_operator_between_bytes), 1);
  ring_rewind();
  // Before any wrap there is no older lap, so the reader stops at 0 and fill holds just the 100
  // bytes received.
  EXPECT_EQ(ring_read, 0);
  EXPECT_EQ(ring_fill, 100);
}

TEST_F(RingTest, EscEndsTheRunWithinOneByte) {
  pipeline::source.bytes = pattern(3000, 6);
  bios_key_push(BIOS_KEY_ESC);
  pump_receive(serve_operator_between_bytes);
  EXPECT_EQ(pipeline::termination_calls, 1);
  // The first byte moves before the key is looked at; once Esc is seen no further byte is taken,
  // although the recorded termination exit returns instead of ending the process.
  EXPECT_EQ(pipeline::source.taken, 1u) << "no byte is moved after the Esc was seen";
}

// The copy asks its caller's check only after a byte at which a key or
// signal has raised the attention flag, and stops at the first true with
// that byte counted but no further one taken.
TEST_F(RingTest, TheCallersCheckRunsOnlyWhenAttentionIsRaisedAndStopsTheCopy) {
  // Static so the lambda can use them without capturing anything; because it lowers the flag
  // itself, one raised flag leads to one check.
  static int checks;
  static bool end_run;
  const auto check = [] {
    ++checks;
    attention_lower();
    return end_run;
  };
  struct Case {
    const char* what;
    size_t key_after;  // bytes taken when the key comes (0: none)
    bool end_run;
    int32_t moved;
    int expected_checks;
  };
  const Case cases[] = {
      {"no key: no check at all", 0, false, 3000, 0},
      {"key after byte 5 ends the run", 5, true, 5, 1},
      {"key after byte 5 does not end it", 5, false, 3000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ring_reset();
    attention_lower();
    checks = 0;
    end_run = c.end_run;
    pipeline::source = {};
    pipeline::source.bytes = pattern(3000, 8);
    // The fixture's source cuts its peek at attention_at and raises the flag once that many bytes
    // are taken. With key_after 5, the copy stops after byte 5 when the check asks to end, and
    // otherwise all 3000 bytes arrive after a single check.
    pipeline::source.attention_at = c.key_after;
    EXPECT_EQ(receive_chunk(check), c.moved);
    EXPECT_EQ(checks, c.expected_checks);
    EXPECT_EQ(pipeline::source.taken, static_cast<size_t>(c.moved));
    EXPECT_EQ(std::memcmp(rx_ring, pipeline::source.bytes.data(), static_cast<size_t>(c.moved)), 0);
  }
}

TEST_F(RingTest, OtherKeysLeaveTheTransferGoing) {
  pipeline::source.bytes = pattern(3000, 7);
  bios_key_push(BIOS_KEY_ENTER);
  bios_key_push(BIOS_KEY_F10);
  EXPECT_EQ(pump_receive(serve_operator_between_bytes), 1);
  EXPECT_EQ(ring_fill, 3000);
  EXPECT_EQ(pipeline::termination_calls, 0);
  uint16_t key = 0;
  // Enter and F10 are each taken from the queue while bytes move, yet all 3000 bytes arrive and
  // the run goes on.
  EXPECT_FALSE(bios_key_peek(key)) << "keys are taken one per byte";
}

}  // namespace
