#pragma once
// The client side of a Telnet connection carrying the COM port control option
// (RFC 2217) over RFC 854 Telnet, with binary transmission (RFC 856) and
// suppress go-ahead (RFC 858). Pure: bytes in, bytes and reports out; the
// socket belongs to the line that uses it.
//
// Received bytes pass through rfc2217_receive, which undoubles IAC, keeps
// Telnet commands and subnegotiations out of the data (also when one is split
// across reads), answers option negotiation and records what the server
// reports. Bytes for the server are appended to a std::vector: data through
// rfc2217_escape_data (IAC doubled), commands through the encoders below.
#include <cstddef>
#include <cstdint>
#include <vector>

// Telnet commands and options.
constexpr uint8_t TELNET_IAC = 255, TELNET_DONT = 254, TELNET_DO = 253, TELNET_WONT = 252, TELNET_WILL = 251,
                  TELNET_SB = 250, TELNET_SE = 240;
constexpr uint8_t TELNET_BINARY = 0, TELNET_ECHO = 1, TELNET_SGA = 3, TELNET_COM_PORT = 44;

// COM port option commands, client to server; the server answers with the
// same code plus 100.
constexpr uint8_t RFC2217_SET_BAUDRATE = 1, RFC2217_SET_DATASIZE = 2, RFC2217_SET_PARITY = 3, RFC2217_SET_STOPSIZE = 4,
                  RFC2217_SET_CONTROL = 5, RFC2217_NOTIFY_LINESTATE = 6, RFC2217_NOTIFY_MODEMSTATE = 7,
                  RFC2217_FLOWCONTROL_SUSPEND = 8, RFC2217_FLOWCONTROL_RESUME = 9, RFC2217_SET_LINESTATE_MASK = 10,
                  RFC2217_SET_MODEMSTATE_MASK = 11, RFC2217_SERVER_OFFSET = 100;

enum Rfc2217Parity : uint8_t {
  RFC2217_PARITY_NONE = 1,
  RFC2217_PARITY_ODD = 2,
  RFC2217_PARITY_EVEN = 3,
  RFC2217_PARITY_MARK = 4,
  RFC2217_PARITY_SPACE = 5
};
enum Rfc2217StopSize : uint8_t { RFC2217_STOP_ONE = 1, RFC2217_STOP_TWO = 2, RFC2217_STOP_ONE_AND_HALF = 3 };
enum Rfc2217Control : uint8_t {
  RFC2217_CONTROL_BREAK_ON = 5,
  RFC2217_CONTROL_BREAK_OFF = 6,
  RFC2217_CONTROL_DTR_ON = 8,
  RFC2217_CONTROL_DTR_OFF = 9,
  RFC2217_CONTROL_RTS_ON = 11,
  RFC2217_CONTROL_RTS_OFF = 12,
};

// NOTIFY-MODEMSTATE carries the lines in the bit positions of a UART's MSR,
// NOTIFY-LINESTATE the errors in those of its LSR.
constexpr uint8_t RFC2217_MODEMSTATE_ALL = 0xFF;
constexpr uint8_t RFC2217_LINESTATE_ERRORS = 0x02 | 0x04 | 0x08 | 0x10;  // overrun, parity, framing, break

// What the serial port behind the server is to be set to.
struct Rfc2217PortSettings {
  uint32_t baud = 0;
  uint8_t data_bits = 8;  // 5..8
  Rfc2217Parity parity = RFC2217_PARITY_NONE;
  Rfc2217StopSize stop_size = RFC2217_STOP_ONE;
  bool dtr = false;
  bool rts = false;
  bool break_on = false;
};

// One side of one option, after RFC 1143: a request is answered once, and a
// request of ours is never answered back.
enum TelnetOptionState : uint8_t { OPTION_NO, OPTION_YES, OPTION_WANT_YES };

constexpr size_t RFC2217_SUBNEGOTIATION_BYTES = 32;

struct Rfc2217Client {
  // Receive parser.
  uint8_t parse_state = 0;
  uint8_t pending_verb = 0;  // WILL/WONT/DO/DONT awaiting its option byte
  uint8_t subnegotiation[RFC2217_SUBNEGOTIATION_BYTES];
  size_t subnegotiation_length = 0;  // may run past the buffer: such a one is dropped

  // Options we perform (answering DO/DONT) and the server performs (WILL/WONT),
  // indexed by rfc2217_option_index.
  TelnetOptionState ours[3] = {};
  TelnetOptionState theirs[3] = {};

  bool com_port_refused = false;  // our WILL COM-PORT-OPTION answered DONT

  // What the server reported.
  bool modem_state_received = false;  // set on each NOTIFY-MODEMSTATE
  uint8_t modem_state = 0;
  uint8_t line_errors = 0;        // NOTIFY-LINESTATE error bits gathered since last taken
  bool output_suspended = false;  // FLOWCONTROL-SUSPEND until -RESUME
  uint32_t server_baud = 0;       // the rate the server last said it uses
};

// Index of BINARY, SGA, COM-PORT in the option arrays; -1 for any other.
int rfc2217_option_index(uint8_t option);

// Starts a connection afresh: everything forgotten, and the requests of a
// client appended to out: WILL COM-PORT-OPTION, WILL and DO BINARY, WILL and
// DO SGA.
void rfc2217_start(Rfc2217Client& client, std::vector<uint8_t>& out);

// The server agreed to COM port control: commands may be sent.
bool rfc2217_com_port_active(const Rfc2217Client& client);
// The server refused COM port control (DONT COM-PORT-OPTION); the line still
// carries data.
bool rfc2217_com_port_refused(const Rfc2217Client& client);

// Takes count received bytes. The data among them goes to data (room for
// count bytes), the number written is returned; answers to the server's
// negotiation are appended to replies.
size_t rfc2217_receive(Rfc2217Client& client, const uint8_t* bytes, size_t count, uint8_t* data,
                       std::vector<uint8_t>& replies);

// Appends data bytes for the server, IAC doubled.
void rfc2217_escape_data(const uint8_t* bytes, size_t count, std::vector<uint8_t>& out);

// Appends IAC SB COM-PORT-OPTION command value IAC SE, IAC in the value doubled.
void rfc2217_command(std::vector<uint8_t>& out, uint8_t command, const uint8_t* value, size_t count);
void rfc2217_set_baudrate(std::vector<uint8_t>& out, uint32_t baud);
void rfc2217_set_control(std::vector<uint8_t>& out, Rfc2217Control control);
// Asks for notice of every modem line change and of the line errors.
void rfc2217_ask_notifications(std::vector<uint8_t>& out);

// Appends the commands that bring the server from `sent` to `wanted`, in the
// order RFC 2217 recommends (rate, data size, parity, stop size, then the
// control lines); everything when sent is null.
void rfc2217_send_settings(std::vector<uint8_t>& out, const Rfc2217PortSettings* sent,
                           const Rfc2217PortSettings& wanted);
