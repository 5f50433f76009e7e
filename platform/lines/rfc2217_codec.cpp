/*
 * Turns the byte stream of a Telnet connection into serial data and COM port reports, and builds
 * what the client sends back. rfc2217_receive runs a byte-at-a-time state machine whose state
 * lives in Rfc2217Client, so a command or subnegotiation cut between two reads resumes on the next
 * call; option verbs go to negotiate, finished subnegotiations to subnegotiation_done.
 * rfc2217_start must come first on each connection: it clears the client and records our own
 * requests as WANT_YES, which is what lets negotiate tell an answer from a new request. Every
 * outgoing command is framed by rfc2217_command, which escapes its value like data.
 */
#include "platform/lines/rfc2217_codec.h"

namespace {

// Where the receive parser stands between bytes: in plain data, just after IAC, after a
// WILL/WONT/DO/DONT awaiting its option byte, inside SB, or after an IAC inside SB.
enum ParseState : uint8_t { PARSE_DATA, PARSE_IAC, PARSE_VERB, PARSE_SUB, PARSE_SUB_IAC };

// The order fixes each option's index into ours and theirs: BINARY 0, SGA 1, COM-PORT 2, which
// COM_PORT_INDEX must match.
constexpr uint8_t OPTION_CODES[3] = {TELNET_BINARY, TELNET_SGA, TELNET_COM_PORT};
constexpr int COM_PORT_INDEX = 2;

void append_option(std::vector<uint8_t>& out, uint8_t verb, uint8_t option) {
  out.insert(out.end(), {TELNET_IAC, verb, option});
}

// RFC 1143: agree to what we support, refuse the rest, never answer an answer.
void negotiate(Rfc2217Client& client, uint8_t verb, uint8_t option, std::vector<uint8_t>& replies) {
  int index = rfc2217_option_index(option);
  bool offer = verb == TELNET_WILL || verb == TELNET_DO;
  // WILL/WONT speak of the server's side and DO/DONT of ours; the reply uses the other pair,
  // DO/DONT to their WILL/WONT and WILL/WONT to our DO/DONT.
  bool about_theirs = verb == TELNET_WILL || verb == TELNET_WONT;
  uint8_t agree = about_theirs ? TELNET_DO : TELNET_WILL;
  uint8_t refuse = about_theirs ? TELNET_DONT : TELNET_WONT;
  // An option outside the three: an offer is refused, and a withdrawal gets no answer since the
  // option is already off.
  if (index < 0) {
    if (offer) append_option(replies, refuse, option);
    return;
  }
  TelnetOptionState& state = about_theirs ? client.theirs[index] : client.ours[index];
  if (offer) {
    // Only a fresh request (state NO) is answered; in WANT_YES the offer answers our own request
    // and in YES it repeats what holds, so nothing goes out and no negotiation loop can start.
    if (state == OPTION_NO) append_option(replies, agree, option);
    state = OPTION_YES;
    return;
  }
  // A withdrawal of something in force is acknowledged; from WANT_YES it is the refusal of our
  // request and from NO nothing changes, so no reply is sent.
  if (state == OPTION_YES) append_option(replies, refuse, option);
  // Only a DONT that answers our initial WILL COM-PORT marks the refusal; a DONT after agreement
  // just turns the option off.
  if (!about_theirs && index == COM_PORT_INDEX && state == OPTION_WANT_YES) client.com_port_refused = true;
  state = OPTION_NO;
}

void subnegotiation_done(Rfc2217Client& client) {
  size_t length = client.subnegotiation_length;
  const uint8_t* sub = client.subnegotiation;
  // The length is cleared first so the next subnegotiation starts empty whatever this one held;
  // its bytes stay in the buffer for the reading below.
  client.subnegotiation_length = 0;
  // Too long for any command of the option, or not this option: ignored.
  if (length > RFC2217_SUBNEGOTIATION_BYTES || length < 2 || sub[0] != TELNET_COM_PORT) return;
  // sub[0] is the option, sub[1] the command code, and the value follows.
  const uint8_t* value = sub + 2;
  size_t value_length = length - 2;
  switch (sub[1]) {
    // The server answers each client command with its code plus 100, so 107 here is
    // NOTIFY-MODEMSTATE.
    case RFC2217_SERVER_OFFSET + RFC2217_NOTIFY_MODEMSTATE:
      if (value_length < 1) break;
      client.modem_state = value[0];
      client.modem_state_received = true;
      break;
    case RFC2217_SERVER_OFFSET + RFC2217_NOTIFY_LINESTATE:
      if (value_length < 1) break;
      // Error bits are OR-ed in and kept until taken, so the errors of several notifications all
      // survive; bits outside the error mask are dropped.
      client.line_errors |= value[0] & RFC2217_LINESTATE_ERRORS;
      break;
    case RFC2217_SERVER_OFFSET + RFC2217_FLOWCONTROL_SUSPEND:
      client.output_suspended = true;
      break;
    case RFC2217_SERVER_OFFSET + RFC2217_FLOWCONTROL_RESUME:
      client.output_suspended = false;
      break;
    case RFC2217_SERVER_OFFSET + RFC2217_SET_BAUDRATE:
      if (value_length >= 4) {
        // Four bytes, most significant first: 00 00 25 80 gives 0x2580 = 9600. A shorter value
        // leaves the last rate as it was.
        client.server_baud = uint32_t{value[0]} << 24 | uint32_t{value[1]} << 16 | uint32_t{value[2]} << 8 | value[3];
      }
      break;
    default:
      break;
  }
}

// The count runs at most one past the buffer, so an overlong subnegotiation is remembered as too
// long (33 > 32) and dropped at SE, and the counter cannot overflow however long it runs.
void subnegotiation_append(Rfc2217Client& client, uint8_t byte) {
  if (client.subnegotiation_length < RFC2217_SUBNEGOTIATION_BYTES) {
    client.subnegotiation[client.subnegotiation_length] = byte;
  }
  if (client.subnegotiation_length <= RFC2217_SUBNEGOTIATION_BYTES) ++client.subnegotiation_length;
}

}  // namespace

int rfc2217_option_index(uint8_t option) {
  for (int i = 0; i < 3; ++i) {
    if (OPTION_CODES[i] == option) return i;
  }
  return -1;
}

void rfc2217_start(Rfc2217Client& client, std::vector<uint8_t>& out) {
  client = Rfc2217Client{};
  append_option(out, TELNET_WILL, TELNET_COM_PORT);
  append_option(out, TELNET_WILL, TELNET_BINARY);
  append_option(out, TELNET_DO, TELNET_BINARY);
  append_option(out, TELNET_WILL, TELNET_SGA);
  append_option(out, TELNET_DO, TELNET_SGA);
  for (int i = 0; i < 3; ++i) client.ours[i] = OPTION_WANT_YES;
  client.theirs[rfc2217_option_index(TELNET_BINARY)] = OPTION_WANT_YES;
  client.theirs[rfc2217_option_index(TELNET_SGA)] = OPTION_WANT_YES;
}

bool rfc2217_com_port_active(const Rfc2217Client& client) { return client.ours[COM_PORT_INDEX] == OPTION_YES; }

bool rfc2217_com_port_refused(const Rfc2217Client& client) { return client.com_port_refused; }

size_t rfc2217_receive(Rfc2217Client& client, const uint8_t* bytes, size_t count, uint8_t* data,
                       std::vector<uint8_t>& replies) {
  // Each input byte yields at most one data byte, so count bytes of room in data always suffice.
  size_t written = 0;
  for (size_t i = 0; i < count; ++i) {
    uint8_t byte = bytes[i];
    switch (client.parse_state) {
      case PARSE_DATA:
        if (byte == TELNET_IAC) {
          client.parse_state = PARSE_IAC;
        } else {
          data[written++] = byte;
        }
        break;
      case PARSE_SUB:
        if (byte == TELNET_IAC) {
          client.parse_state = PARSE_SUB_IAC;
        } else {
          subnegotiation_append(client, byte);
        }
        break;
      case PARSE_SUB_IAC:
        // IAC IAC inside SB is one literal 255 in the value.
        if (byte == TELNET_IAC) {
          subnegotiation_append(client, byte);
          client.parse_state = PARSE_SUB;
          break;
        }
        if (byte == TELNET_SE) {
          subnegotiation_done(client);
          client.parse_state = PARSE_DATA;
          break;
        }
        // A command inside a subnegotiation: it was never ended. Drop it and
        // take the command as it stands.
        client.subnegotiation_length = 0;
        // With the length cleared, the byte is parsed as if it followed a plain IAC in data.
        [[fallthrough]];
      case PARSE_IAC:
        if (byte == TELNET_IAC) {
          // IAC IAC in data is one 255 data byte.
          data[written++] = byte;
          client.parse_state = PARSE_DATA;
        } else if (byte >= TELNET_WILL) {
          client.pending_verb = byte;
          client.parse_state = PARSE_VERB;
        } else if (byte == TELNET_SB) {
          client.subnegotiation_length = 0;
          client.parse_state = PARSE_SUB;
        } else {
          client.parse_state = PARSE_DATA;  // NOP, GA, DM, BRK ...: nothing for the line
        }
        break;
      case PARSE_VERB:
        // The verb waited in pending_verb, so a verb and its option split across two reads still
        // pair up.
        negotiate(client, client.pending_verb, byte, replies);
        client.parse_state = PARSE_DATA;
        break;
    }
  }
  return written;
}

void rfc2217_escape_data(const uint8_t* bytes, size_t count, std::vector<uint8_t>& out) {
  for (size_t i = 0; i < count; ++i) {
    out.push_back(bytes[i]);
    // Each 255 goes out as IAC IAC, so the escaped bytes are at most twice count.
    if (bytes[i] == TELNET_IAC) out.push_back(TELNET_IAC);
  }
}

void rfc2217_command(std::vector<uint8_t>& out, uint8_t command, const uint8_t* value, size_t count) {
  out.insert(out.end(), {TELNET_IAC, TELNET_SB, TELNET_COM_PORT, command});
  // The value is escaped like data, so a value byte of 255 cannot be read as the start of IAC SE.
  rfc2217_escape_data(value, count, out);
  out.insert(out.end(), {TELNET_IAC, TELNET_SE});
}

void rfc2217_set_baudrate(std::vector<uint8_t>& out, uint32_t baud) {
  const uint8_t value[4] = {static_cast<uint8_t>(baud >> 24), static_cast<uint8_t>(baud >> 16),
                            static_cast<uint8_t>(baud >> 8), static_cast<uint8_t>(baud)};
  rfc2217_command(out, RFC2217_SET_BAUDRATE, value, sizeof value);
}

void rfc2217_set_control(std::vector<uint8_t>& out, Rfc2217Control control) {
  uint8_t value = control;
  rfc2217_command(out, RFC2217_SET_CONTROL, &value, 1);
}

void rfc2217_ask_notifications(std::vector<uint8_t>& out) {
  // The full modem mask asks for every input change; the line mask asks only for the four error
  // bits that subnegotiation_done keeps.
  uint8_t modem = RFC2217_MODEMSTATE_ALL, line = RFC2217_LINESTATE_ERRORS;
  rfc2217_command(out, RFC2217_SET_MODEMSTATE_MASK, &modem, 1);
  rfc2217_command(out, RFC2217_SET_LINESTATE_MASK, &line, 1);
}

void rfc2217_send_settings(std::vector<uint8_t>& out, const Rfc2217PortSettings* sent,
                           const Rfc2217PortSettings& wanted) {
  // Each setting goes out only when it differs from what was sent; a null sent, as on a fresh
  // connection, sends all seven.
  if (!sent || sent->baud != wanted.baud) rfc2217_set_baudrate(out, wanted.baud);
  if (!sent || sent->data_bits != wanted.data_bits) rfc2217_command(out, RFC2217_SET_DATASIZE, &wanted.data_bits, 1);
  if (!sent || sent->parity != wanted.parity) {
    uint8_t value = wanted.parity;
    rfc2217_command(out, RFC2217_SET_PARITY, &value, 1);
  }
  if (!sent || sent->stop_size != wanted.stop_size) {
    uint8_t value = wanted.stop_size;
    rfc2217_command(out, RFC2217_SET_STOPSIZE, &value, 1);
  }
  if (!sent || sent->dtr != wanted.dtr)
    rfc2217_set_control(out, wanted.dtr ? RFC2217_CONTROL_DTR_ON : RFC2217_CONTROL_DTR_OFF);
  if (!sent || sent->rts != wanted.rts)
    rfc2217_set_control(out, wanted.rts ? RFC2217_CONTROL_RTS_ON : RFC2217_CONTROL_RTS_OFF);
  if (!sent || sent->break_on != wanted.break_on) {
    rfc2217_set_control(out, wanted.break_on ? RFC2217_CONTROL_BREAK_ON : RFC2217_CONTROL_BREAK_OFF);
  }
}
