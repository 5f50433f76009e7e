// The Telnet COM port control client codec: what reaches the data, what is
// answered, what is recorded, whatever way the bytes are split into reads;
// and the exact bytes of the commands sent to a server.
#include "platform/lines/rfc2217_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t IAC = TELNET_IAC, SB = TELNET_SB, SE = TELNET_SE, WILL = TELNET_WILL, WONT = TELNET_WONT,
                  DO = TELNET_DO, DONT = TELNET_DONT, COM = TELNET_COM_PORT;
// Telnet commands that take no option byte; they must be dropped from the data wherever they fall.
constexpr uint8_t NOP = 241, DM = 242, GA = 249;

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes repeat(uint8_t byte, size_t count) { return Bytes(count, byte); }

// A server's notification, value bytes as they go on the wire.
Bytes notice(uint8_t command, Bytes wire_value) {
  // Notifications from a server add RFC2217_SERVER_OFFSET to the command code, so the client's
  // modem state code comes back as the server's.
  return cat({{IAC, SB, COM, static_cast<uint8_t>(RFC2217_SERVER_OFFSET + command)}, wire_value, {IAC, SE}});
}

struct Outcome {
  Bytes data;
  Bytes replies;
  Rfc2217Client client;
};

// Feeds input to a started client in reads cut at the given places.
Outcome feed(const Bytes& input, const std::vector<size_t>& cuts) {
  Outcome outcome;
  Bytes opening;
  rfc2217_start(outcome.client, opening);
  size_t from = 0;
  std::vector<size_t> ends = cuts;
  ends.push_back(input.size());
  for (size_t end : ends) {
    // The buffer is one byte larger than the read, so even an empty read at the end has a buffer;
    // escapes only shrink data, so the read's length is enough for its output.
    Bytes data(end - from + 1);
    size_t n = rfc2217_receive(outcome.client, input.data() + from, end - from, data.data(), outcome.replies);
    // Only the n bytes the codec reports are kept, so bytes it swallowed never reach the data.
    outcome.data.insert(outcome.data.end(), data.begin(), data.begin() + static_cast<long>(n));
    from = end;
  }
  return outcome;
}

struct ReceiveCase {
  const char* name;
  Bytes input;
  Bytes data;
  Bytes replies;
  // modem_state is compared only when a notification is expected, since modem_state_received says
  // whether one came.
  int modem_state;  // -1: no notification received
  uint8_t line_errors;
  bool active;
  bool refused;
};

// Each case has the input, the data and replies it must give, and the state it must leave; the
// line state case sends 0x73 and keeps only its error bits, 0x73 & 0x1E = 0x12.
const ReceiveCase RECEIVE_CASES[] = {
    {"plain data", {'a', 'b', 0, 0x7F, 0xFE}, {'a', 'b', 0, 0x7F, 0xFE}, {}, -1, 0, false, false},
    {"doubled IAC is one 0xFF", cat({repeat(0xFF, 40), {'x'}}), cat({repeat(0xFF, 20), {'x'}}), {}, -1, 0, false,
     false},
    {"commands never reach the data", {'a', IAC, NOP, 'b', IAC, GA, IAC, DM, 'c'}, {'a', 'b', 'c'}, {}, -1, 0,
     false, false},
    {"modem state between data", cat({{'1'}, notice(RFC2217_NOTIFY_MODEMSTATE, {0x31}), {'2'}}), {'1', '2'}, {}, 0x31,
     0, false, false},
    {"modem state 0xFF doubled", notice(RFC2217_NOTIFY_MODEMSTATE, {IAC, IAC}), {}, {}, 0xFF, 0, false, false},
    {"line state keeps the error bits", notice(RFC2217_NOTIFY_LINESTATE, {0x60 | 0x02 | 0x10 | 0x01}), {}, {}, -1,
     0x12, false, false},
    {"unknown command ignored", cat({{'a'}, notice(99, {1, 2, 3}), {'b'}}), {'a', 'b'}, {}, -1, 0, false, false},
    {"other option's subnegotiation ignored", {'a', IAC, SB, 24, 1, IAC, SE, 'b'}, {'a', 'b'}, {}, -1, 0, false,
     false},
    {"empty subnegotiation ignored", {IAC, SB, IAC, SE, 'z'}, {'z'}, {}, -1, 0, false, false},
    {"notifications without their value ignored", cat({notice(RFC2217_NOTIFY_MODEMSTATE, {}),
     notice(RFC2217_NOTIFY_LINESTATE, {}), {'v'}}), {'v'}, {}, -1, 0, false, false},
    {"over-long modem state dropped whole", cat({notice(RFC2217_NOTIFY_MODEMSTATE, repeat(0x10, 100)), {'k'}}), {'k'},
     {}, -1, 0, false, false},
    {"unterminated subnegotiation ends at the next command",
     cat({{IAC, SB, COM, 107}, repeat('g', 50), {IAC, WILL, TELNET_ECHO, 'o', 'k'}}), {'o', 'k'},
     {IAC, DONT, TELNET_ECHO}, -1, 0, false, false},
    {"server agrees to the option", {IAC, DO, COM}, {}, {}, -1, 0, true, false},
    {"server refuses the option", {IAC, DONT, COM, 'r'}, {'r'}, {}, -1, 0, false, true},
    {"server offers the option too", {IAC, DO, COM, IAC, WILL, COM}, {}, {IAC, DO, COM}, -1, 0, true, false},
    {"answers to our requests are not answered", {IAC, DO, TELNET_BINARY, IAC, WILL, TELNET_BINARY, IAC, DO,
     TELNET_SGA, IAC, WILL, TELNET_SGA}, {}, {}, -1, 0, false, false},
    {"unsupported options refused", {IAC, WILL, TELNET_ECHO, IAC, DO, 24, IAC, WONT, 5, IAC, DONT, 6}, {},
     {IAC, DONT, TELNET_ECHO, IAC, WONT, 24}, -1, 0, false, false},
    {"repeated agreement answered nothing", {IAC, DO, COM, IAC, DO, COM}, {}, {}, -1, 0, true, false},
    {"agreement withdrawn", {IAC, DO, COM, IAC, DONT, COM}, {}, {IAC, WONT, COM}, -1, 0, false, false},
};

// Each case is fed whole, then cut once at every place, then cut between every pair of bytes; an
// input of n bytes gives n + 1 feeds, all with the same result.
TEST(Rfc2217Receive, EveryCaseAlikeWhateverTheReadBoundaries) {
  for (const ReceiveCase& c : RECEIVE_CASES) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<size_t>> splits = {{}};
    for (size_t cut = 1; cut < c.input.size(); ++cut) splits.push_back({cut});
    std::vector<size_t> every_byte;
    for (size_t cut = 1; cut < c.input.size(); ++cut) every_byte.push_back(cut);
    splits.push_back(every_byte);
    for (const std::vector<size_t>& cuts : splits) {
      SCOPED_TRACE(cuts.size() == 1 ? "cut at " + std::to_string(cuts[0]) : std::to_string(cuts.size()) + " cuts");
      Outcome got = feed(c.input, cuts);
      EXPECT_EQ(got.data, c.data);
      EXPECT_EQ(got.replies, c.replies);
      EXPECT_EQ(got.client.modem_state_received, c.modem_state >= 0);
      if (c.modem_state >= 0) {
        EXPECT_EQ(got.client.modem_state, c.modem_state);
      }
      EXPECT_EQ(got.client.line_errors, c.line_errors);
      EXPECT_EQ(rfc2217_com_port_active(got.client), c.active);
      EXPECT_EQ(rfc2217_com_port_refused(got.client), c.refused);
    }
  }
}

TEST(Rfc2217Receive, ServerReportsItsRateAndSuspendsOurOutput) {
  Outcome got = feed(
      cat({notice(RFC2217_SET_BAUDRATE, {0x00, 0x01, 0xC2, 0x00}), notice(RFC2217_FLOWCONTROL_SUSPEND, {})}), {});
  EXPECT_EQ(got.client.server_baud, 115200u);
  EXPECT_TRUE(got.client.output_suspended);
  Bytes replies;
  Bytes resume = notice(RFC2217_FLOWCONTROL_RESUME, {});
  uint8_t data[16];
  // A resume notification on the same client clears the suspension the earlier one set.
  rfc2217_receive(got.client, resume.data(), resume.size(), data, replies);
  EXPECT_FALSE(got.client.output_suspended);
}

TEST(Rfc2217Receive, StartForgetsAHalfParsedCommand) {
  Rfc2217Client client;
  Bytes out;
  rfc2217_start(client, out);
  Bytes half = {'a', IAC, SB, COM, 107};
  uint8_t data[16];
  // The read ends inside a subnegotiation, so without the second start the parser would still be
  // in it and would swallow the fresh bytes.
  rfc2217_receive(client, half.data(), half.size(), data, out);
  out.clear();
  rfc2217_start(client, out);  // the connection was made again
  Bytes fresh = {'b', 'c'};
  size_t n = rfc2217_receive(client, fresh.data(), fresh.size(), data, out);
  EXPECT_EQ(Bytes(data, data + n), fresh);
}

TEST(Rfc2217Send, OpeningAsksForComPortBinaryAndNoGoAhead) {
  Rfc2217Client client;
  Bytes out;
  rfc2217_start(client, out);
  // The opening offers COM port control and binary mode and suppress-go-ahead both ways; the
  // server has not yet agreed, so COM port control is not active.
  EXPECT_EQ(out, (Bytes{IAC, WILL, COM, IAC, WILL, TELNET_BINARY, IAC, DO, TELNET_BINARY, IAC, WILL, TELNET_SGA,
                        IAC, DO, TELNET_SGA}));
  EXPECT_FALSE(rfc2217_com_port_active(client));
}

TEST(Rfc2217Send, DataHasIacDoubled) {
  Bytes data = {'a', 0xFF, 0xFF, 'b', 0xFE};
  Bytes out;
  rfc2217_escape_data(data.data(), data.size(), out);
  // Each 0xFF in the data goes out doubled; other bytes, 0xFE among them, pass unchanged.
  EXPECT_EQ(out, (Bytes{'a', 0xFF, 0xFF, 0xFF, 0xFF, 'b', 0xFE}));
}

Rfc2217PortSettings settings(uint32_t baud, uint8_t bits, Rfc2217Parity parity, Rfc2217StopSize stop, bool dtr,
                             bool rts, bool break_on) {
  return Rfc2217PortSettings{baud, bits, parity, stop, dtr, rts, break_on};
}

Bytes command(uint8_t code, Bytes wire_value) {
  return cat({{IAC, SB, COM, code}, wire_value, {IAC, SE}});
}

// A SET_CONTROL command carrying one control value.
Bytes control(uint8_t value) { return command(RFC2217_SET_CONTROL, {value}); }

constexpr Rfc2217Parity NO_PARITY = RFC2217_PARITY_NONE, EVEN = RFC2217_PARITY_EVEN;
constexpr Rfc2217StopSize ONE_STOP = RFC2217_STOP_ONE, TWO_STOPS = RFC2217_STOP_TWO;

struct SettingsCase {
  const char* name;
  bool from_nothing;
  Rfc2217PortSettings sent;
  Rfc2217PortSettings wanted;
  Bytes expected;
};

// 115200 baud 8N1 with DTR and RTS up and no break: the settings the first case sends from
// nothing.
const Rfc2217PortSettings QUARNEL_8N1 = settings(115200, 8, NO_PARITY, ONE_STOP, true, true, false);

// A null previous state sends everything in one order: rate, data size, parity, stop size, then
// DTR, RTS and break; after that only changed fields go out, and the rate 255 becomes 00 00 00 FF
// with its 0xFF doubled on the wire.
const SettingsCase SETTINGS_CASES[] = {
    {"everything, in the recommended order", true, {}, QUARNEL_8N1,
     cat({command(RFC2217_SET_BAUDRATE, {0x00, 0x01, 0xC2, 0x00}), command(RFC2217_SET_DATASIZE, {8}),
          command(RFC2217_SET_PARITY, {NO_PARITY}), command(RFC2217_SET_STOPSIZE, {ONE_STOP}),
          control(RFC2217_CONTROL_DTR_ON), control(RFC2217_CONTROL_RTS_ON), control(RFC2217_CONTROL_BREAK_OFF)})},
    {"nothing changed", false, QUARNEL_8N1, QUARNEL_8N1, {}},
    {"RTS dropped", false, QUARNEL_8N1, settings(115200, 8, NO_PARITY, ONE_STOP, true, false, false),
     control(RFC2217_CONTROL_RTS_OFF)},
    {"DTR dropped and break on", false, QUARNEL_8N1, settings(115200, 8, NO_PARITY, ONE_STOP, false, true, true),
     cat({control(RFC2217_CONTROL_DTR_OFF), control(RFC2217_CONTROL_BREAK_ON)})},
    {"a rate with an IAC byte in it", false, QUARNEL_8N1, settings(255, 8, NO_PARITY, ONE_STOP, true, true, false),
     command(RFC2217_SET_BAUDRATE, {0, 0, 0, IAC, IAC})},
    {"frame 7E2", false, QUARNEL_8N1, settings(115200, 7, EVEN, TWO_STOPS, true, true, false),
     cat({command(RFC2217_SET_DATASIZE, {7}), command(RFC2217_SET_PARITY, {EVEN}),
          command(RFC2217_SET_STOPSIZE, {TWO_STOPS})})},
};

TEST(Rfc2217Send, SettingsSendOnlyWhatChanged) {
  for (const SettingsCase& c : SETTINGS_CASES) {
    SCOPED_TRACE(c.name);
    Bytes out;
    // A case with from_nothing passes no previous settings, so the codec cannot leave any field
    // out.
    rfc2217_send_settings(out, c.from_nothing ? nullptr : &c.sent, c.wanted);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(Rfc2217Send, NotificationMasksAskForAllModemLinesAndTheLineErrors) {
  Bytes out;
  rfc2217_ask_notifications(out);
  // The modem state mask 0xFF, doubled on the wire, asks for all eight modem bits; the line state
  // mask 0x1E asks only for overrun, parity, framing and break.
  EXPECT_EQ(out, cat({command(RFC2217_SET_MODEMSTATE_MASK, {IAC, IAC}), command(RFC2217_SET_LINESTATE_MASK, {0x1E})}));
}

}  // namespace
