# cmake -DIN=... -DOUT=... -P crlf.cmake: a text with CR LF line ends, as
# Notepad shows it on every Windows.
file(READ ${IN} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
