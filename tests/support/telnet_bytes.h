#pragma once
// Telnet and COM port control (RFC 2217) bytes as a server sends them, for
// scripted servers and for finding a client's commands in what it sent.
#include <string>

namespace telnet {

inline const std::string IAC = "\xFF";
inline const std::string SE = "\xFF\xF0";
inline const std::string NOP = "\xFF\xF1";
inline const std::string AGREE = "\xFF\xFD\x2C";   // DO COM-PORT-OPTION
inline const std::string REFUSE = "\xFF\xFE\x2C";  // DONT COM-PORT-OPTION
inline const std::string SB_COM_PORT = "\xFF\xFA\x2C";
inline const std::string SB_MODEMSTATE = SB_COM_PORT + "\x6B";  // NOTIFY-MODEMSTATE, no value yet

// Data with IAC doubled.
inline std::string escaped(const std::string& data) {
  std::string out;
  for (char byte : data) {
    out += byte;
    if (byte == '\xFF') out += byte;
  }
  return out;
}

inline std::string subnegotiation(unsigned char option, const std::string& value) {
  return "\xFF\xFA" + std::string(1, static_cast<char>(option)) + escaped(value) + SE;
}

// A server's notice (the command's code plus 100 goes in).
inline std::string notice(unsigned char code, const std::string& value) {
  return SB_COM_PORT + std::string(1, static_cast<char>(code)) + escaped(value) + SE;
}

// A client's command as it appears on the wire.
inline std::string command(unsigned char code, const std::string& value) {
  return SB_COM_PORT + std::string(1, static_cast<char>(code)) + escaped(value) + SE;
}

}  // namespace telnet
