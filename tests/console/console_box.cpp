// Draws a white-on-blue frame with a check mark, shows the key word of each
// key pressed until Esc, then leaves a teletype message and exits; run on a
// real terminal by the tmux test.
#include <cstdio>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/teletype.h"

int main() {
  console_start();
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
    if (key == KEY_ESC) break;
  }
  con_gotoxy(1, 10);
  for (const char* text = "Box test ended.\r\n"; *text != '\0'; ++text)
    bios_tty_put_char(static_cast<uint8_t>(*text));
  return 0;
}
