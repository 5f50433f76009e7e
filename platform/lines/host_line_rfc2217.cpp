// A serial port on a network server that speaks Telnet with the COM port
// control option (rfc2217:HOST:PORT). The rate, frame, DTR, RTS and break
// that the driver programs are sent to the server; the modem lines and line
// errors the server reports reach the MSR and LSR. Connection and reconnects
// are those of tcp:, and so is flow control: while RTS is low nothing is
// read, so TCP's window holds the server as the server's RTS holds the
// device. A server that refuses the option still carries the data.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/lines/host_line_kinds.h"
#include "platform/lines/host_line_tcp.h"
#include "platform/lines/rfc2217_codec.h"
#include "platform/machine/uart.h"

namespace {

// Until the server reports its modem lines, the connection counts as a
// ready far end (as for tcp:).
constexpr uint8_t CONNECTED_LINES = MSR_CTS | MSR_DSR | MSR_DCD;

struct Rfc2217Line {
  std::string address;
  TcpConnection connection;
  Rfc2217Client client;
  std::vector<uint8_t> to_server;  // commands and escaped data not yet in the channel's output buffer
  bool settings_sent = false;      // since this connection was made
  Rfc2217PortSettings sent;
  uint32_t sent_generation = 0;
  bool modem_state_known = false;  // the server has reported its modem lines on this connection
  bool refusal_reported = false;   // once for the line's life
};

Rfc2217Line& rfc(void* line) { return *static_cast<Rfc2217Line*>(line); }

constexpr Rfc2217Parity PARITIES[] = {RFC2217_PARITY_NONE, RFC2217_PARITY_ODD, RFC2217_PARITY_EVEN,
                                      RFC2217_PARITY_MARK, RFC2217_PARITY_SPACE};  // by UartParity

Rfc2217PortSettings port_settings(const UartLineSettings& settings) {
  UartFrame frame = uart_frame(settings.lcr);
  Rfc2217PortSettings port;
  port.baud = uart_baud(settings.divisor);
  port.data_bits = frame.data_bits;
  port.parity = PARITIES[frame.parity];
  port.stop_size = frame.stop_halves == 2   ? RFC2217_STOP_ONE
                   : frame.stop_halves == 3 ? RFC2217_STOP_ONE_AND_HALF
                                            : RFC2217_STOP_TWO;
  port.dtr = settings.outputs & MCR_DTR;
  port.rts = settings.outputs & MCR_RTS;
  port.break_on = frame.break_on;
  return port;
}

void start_session(Rfc2217Line& line) {
  line.to_server.clear();
  rfc2217_start(line.client, line.to_server);
  line.settings_sent = false;
  line.modem_state_known = false;
}

// Once the server has agreed to COM port control: on this connection's first
// chance everything, later what the driver changed. Only when what went
// before has gone out, so that a server slow to read gets the latest state
// rather than a growing queue of every change.
void send_settings(Rfc2217Line& line, Uart* uart) {
  if (!rfc2217_com_port_active(line.client) || !line.to_server.empty()) return;
  uint32_t generation;
  UartLineSettings settings = uart_line_settings(uart, &generation);
  if (line.settings_sent && generation == line.sent_generation) return;
  Rfc2217PortSettings wanted = port_settings(settings);
  if (!line.settings_sent) rfc2217_ask_notifications(line.to_server);
  rfc2217_send_settings(line.to_server, line.settings_sent ? &line.sent : nullptr, wanted);
  line.sent = wanted;
  line.sent_generation = generation;
  line.settings_sent = true;
}

// What the server said, into the UART.
void take_reports(Rfc2217Line& line, Uart* uart) {
  if (line.client.modem_state_received) {
    line.client.modem_state_received = false;
    line.modem_state_known = true;
    uart_set_modem_inputs(uart, line.client.modem_state);
  }
  if (line.client.line_errors) {
    uart_report_line_errors(uart, line.client.line_errors);
    line.client.line_errors = 0;
  }
  if (rfc2217_com_port_refused(line.client) && !line.refusal_reported) {
    line.refusal_reported = true;
    std::fprintf(stderr, "rfc2217:%s: the server refused COM port control; the line carries the data only\n",
                 line.address.c_str());
  }
  send_settings(line, uart);
}

void* rfc2217_open(const char* address, char* reason, size_t reason_size) {
  Rfc2217Line* line = new Rfc2217Line;
  line->address = address;
  if (!tcp_connection_open(line->connection, address, "rfc2217", reason, reason_size)) {
    delete line;
    return nullptr;
  }
  start_session(*line);
  return line;
}

void rfc2217_follow_uart(void* record, Uart* uart, int64_t, int64_t*, LineLoss*) {
  Rfc2217Line& line = rfc(record);
  if (!line.modem_state_known) uart_set_modem_inputs(uart, CONNECTED_LINES);
  send_settings(line, uart);
}

bool rfc2217_receive(void* record, Uart* uart, int64_t now_ns, int64_t*, LineLoss* loss) {
  Rfc2217Line& line = rfc(record);
  FdChannel& channel = line.connection.channel;
  bool moved = false;
  size_t room = uart_rx_room(uart);
  while (room) {
    if (channel.input_start == channel.input_end) {
      size_t got = fd_channel_read(channel, loss);
      if (!got) break;
      // The data is never longer than what carried it: decoded in place.
      channel.input_end = rfc2217_receive(line.client, channel.input, got, channel.input, line.to_server);
      take_reports(line, uart);
      moved = true;
      continue;
    }
    size_t n = std::min(room, channel.input_end - channel.input_start);
    uart_rx_deliver(uart, channel.input + channel.input_start, n, now_ns);
    channel.input_start += n;
    room -= n;
  }
  return moved;
}

bool rfc2217_transmit(void* record, Uart* uart, LineLoss* loss) {
  Rfc2217Line& line = rfc(record);
  FdChannel& channel = line.connection.channel;
  bool moved = false;
  for (;;) {
    if (channel.output_start == channel.output_end) {
      // The server's FLOWCONTROL-SUSPEND holds the data, never the commands.
      if (line.to_server.empty() && !line.client.output_suspended) {
        uint8_t data[FD_CHANNEL_BYTES / 2];
        size_t n = uart_take_tx(uart, data, sizeof data);
        rfc2217_escape_data(data, n, line.to_server);
        moved |= n > 0;
      }
      if (line.to_server.empty()) return moved;
      size_t n = std::min(line.to_server.size(), sizeof channel.output);
      std::copy_n(line.to_server.begin(), n, channel.output);
      line.to_server.erase(line.to_server.begin(), line.to_server.begin() + static_cast<long>(n));
      channel.output_start = 0;
      channel.output_end = n;
    }
    moved |= fd_channel_flush(channel, loss);
    if (channel.output_start != channel.output_end || loss->lost) return moved;
  }
}

int rfc2217_poll_fd(void* line, Uart* uart, short* events) {
  return tcp_connection_poll(rfc(line).connection, uart, events);
}

void rfc2217_polled(void* line, short revents) { fd_channel_polled(rfc(line).connection.channel, revents); }

void rfc2217_close(void* line) { fd_channel_close(rfc(line).connection.channel); }

ReopenResult rfc2217_reopen(void* record) {
  Rfc2217Line& line = rfc(record);
  ReopenResult result = tcp_connection_reopen(line.connection);
  if (result == REOPEN_DONE) start_session(line);  // rate, frame and control lines are sent again
  return result;
}

void rfc2217_destroy(void* line) { delete &rfc(line); }

}  // namespace

const HostLineBackend RFC2217_LINE = {"rfc2217:",       rfc2217_open,     rfc2217_follow_uart,
                                      rfc2217_receive,  rfc2217_transmit, rfc2217_poll_fd,  rfc2217_polled,
                                      rfc2217_close,    rfc2217_reopen,   rfc2217_destroy};
