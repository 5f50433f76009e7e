/*
 * Dispatches each line to its backend and runs the loss-and-reopen cycle for every kind.
 * host_line_open picks the first entry of HOST_LINE_KINDS whose prefix starts the setting. Service
 * calls follow_uart, receive and transmit in that order, skipping the rest after a loss. A lost
 * line is closed and reopened after a back-off; a reopened line must then stay up for
 * REOPEN_SETTLE_NS. A loss during that settling counts as a failed reopen, so a line that drops
 * right after reconnecting raises neither LINE_LOST nor LINE_REOPENED.
 */
#include "platform/lines/host_line.h"

#include <cstring>
#include <string_view>

#include "platform/lines/host_line_backend.h"
#include "platform/lines/host_line_kinds.h"
#include "platform/lines/reopen_backoff.h"
#include "platform/machine/uart.h"

struct HostLine {
  const HostLineBackend* backend = nullptr;
  void* record = nullptr;
  // True from a loss until a reopen succeeds; the backend is closed meanwhile.
  bool lost = false;
  bool settling = false;   // reopened, not yet held for REOPEN_SETTLE_NS
  int64_t settled_ns = 0;  // when it will have
  ReopenBackoff backoff;
  HostLineEvents events;
};

HostLine* host_line_create(const HostLineBackend* backend, void* record) {
  HostLine* line = new HostLine;
  line->backend = backend;
  line->record = record;
  // LINE_OPENED is each line's first event.
  line_events_raise(line->events, LINE_OPENED);
  return line;
}

HostLine* host_line_open(const char* line_setting, char* reason, size_t reason_size) {
  for (const HostLineBackend* backend : HOST_LINE_KINDS) {
    if (!std::string_view(line_setting).starts_with(backend->prefix)) continue;
    // The backend gets the text after the prefix, so "tcp:host:23" hands over "host:23"; a null
    // record returns nullptr with the backend's reason.
    void* record = backend->open(line_setting + std::string_view(backend->prefix).size(), reason, reason_size);
    return record ? host_line_create(backend, record) : nullptr;
  }
  return nullptr;  // the last kind takes any setting
}

void host_line_close(HostLine* line) {
  if (!line) return;
  line->backend->close(line->record);
  line->backend->destroy(line->record);
  delete line;
}

bool host_line_service(HostLine* line, Uart* uart, int64_t now_ns, int64_t* deadline_ns) {
  const HostLineBackend& backend = *line->backend;
  if (line->lost) {
    if (!reopen_due(line->backoff, now_ns, deadline_ns)) return false;
    switch (backend.reopen(line->record)) {
      case REOPEN_PENDING:
        line_events_reconnecting(line->events, true);
        return false;  // its descriptor is polled
      case REOPEN_FAILED:
        // Gone, refused, or not yet readable while udev sets permissions.
        line_events_reconnecting(line->events, false);
        reopen_after_failure(line->backoff, now_ns);
        *deadline_ns = std::min(*deadline_ns, line->backoff.due_ns);
        return false;
      case REOPEN_DONE:
        line->lost = false;
        line->settling = true;
        line_events_reconnecting(line->events, true);
        line->settled_ns = now_ns + REOPEN_SETTLE_NS;
        break;
    }
  }
  LineLoss loss;
  backend.follow_uart(line->record, uart, now_ns, deadline_ns, &loss);
  bool moved = false;
  // After follow_uart finds a loss, receive and transmit are not called.
  if (!loss.lost) moved |= backend.receive(line->record, uart, now_ns, deadline_ns, &loss);
  if (!loss.lost) moved |= backend.transmit(line->record, uart, &loss);
  if (loss.lost) {
    backend.close(line->record);
    uart_set_modem_inputs(uart, 0);  // nothing on the far end any more
    line->lost = true;
    // A loss while settling continues the failure back-off rather than restarting it.
    if (line->settling) {
      line->settling = false;
      line_events_reconnecting(line->events, false);
      reopen_after_failure(line->backoff, now_ns);
    } else {
      // Error 0, an orderly close, is reported as "closed by the far end".
      line_events_raise(line->events, LINE_LOST, loss.error != 0 ? std::strerror(loss.error) : "closed by the far end");
      reopen_after_loss(line->backoff, now_ns);
    }
    *deadline_ns = std::min(*deadline_ns, line->backoff.due_ns);
  } else if (line->settling) {
    // LINE_REOPENED is raised only once the line has stayed up through the settle time.
    if (now_ns >= line->settled_ns) {
      line->settling = false;
      line_events_raise(line->events, LINE_REOPENED);
    } else {
      *deadline_ns = std::min(*deadline_ns, line->settled_ns);
    }
  }
  return moved;
}

int host_line_poll_fd(HostLine* line, Uart* uart, short* events) {
  return line->backend->poll_fd(line->record, uart, events);
}

void host_line_polled(HostLine* line, short revents) {
  // Skipped while lost, since the backend's descriptor is closed.
  if (line->backend->polled != nullptr && !line->lost) line->backend->polled(line->record, revents);
}

bool host_line_take_event(HostLine* line, HostLineEvent& event) { return line_events_take(line->events, event); }

uint32_t host_line_events_raised(HostLine* line) { return line->events.raised.load(std::memory_order_acquire); }

HostLineStatus host_line_status(HostLine* line) { return line_events_status(line->events); }
