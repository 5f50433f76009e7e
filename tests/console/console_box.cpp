// Draws a white-on-blue frame with a check mark, shows the key word of each
// key pressed until Esc, then leaves a teletype message and exits; run on a
// real terminal by the tmux test, and headless. With the argument "early" it
// only writes a start-up message by teletype and fails, as a program that
// cannot start does.
#include <cstring>

#include "platform/console/console.h"
#include "platform/bios/keyboard.h"
#include "platform/console/teletype.h"

namespace {

void tty_print(const char* text) {
  for (; *text != '\0'; ++text) bios_tty_put_char(static_cast<uint8_t>(*text));
}

}  // namespace

int main(int argc, char** argv) {
  console_start();
  if (argc > 1 && std::strcmp(argv[1], "early") == 0) {
    tty_print("Can not open COMM.DAT!\r\n");
    return 1;
  }
  con_cursor_visible(false);
  con_textattr(0x07);
  con_clrscr();
  con_textbackground(BLUE);
  con_textcolor(WHITE);
  con_gotoxy(5, 3);
  con_puts("\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF");
  con_gotoxy(5, 4);
  con_puts("\xB3 \xFB Ready  \xB3");
  con_gotoxy(5, 5);
  con_puts("\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9");
  con_textattr(0x07);
  con_gotoxy(1, 8);
  con_puts("Keys:");
  for (;;) {
    const uint16_t key = bios_key_read();
    con_printf(" %04X", key);
    if (key == BIOS_KEY_ESC) break;
  }
  con_gotoxy(1, 10);
  tty_print("Box test ended.\r\n");
  return 0;
}
