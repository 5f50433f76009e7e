#pragma once
// The display backend without a screen: the cells are not shown, service log
// lines and teletype text go to standard output (or the stream a test sets),
// a line feed ending each and flushed at once, since the reader is a log.
#include "platform/console/display.h"

const DisplayBackend& headless_display();
