// The headless backend: video memory as usual, keys from a queue, and
// snapshots of the screen for tests to assert on. It is the backend in use
// until a terminal is opened (terminal.h).
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// Attach the headless backend with an empty queue and no wait hook, and put
// video memory back to its power-on state (video4reset).
void headless4open();

// Queue keys (ASCII, or 256 x scan code) to be read in order.
void headless4push_key(int16_t key);
void headless4push_keys(std::initializer_list<int16_t> keys);
// Queue every byte of `text` as one key (bytes are code page 437).
void headless4push_text(std::string_view text);
// Keys still queued.
size_t headless4pending();

// Called whenever a key is awaited and the queue is empty; it may look at the
// screen and queue keys. When the queue is still empty afterwards, the read
// reports the fault on standard error and aborts: a test never hangs.
void headless4on_wait(std::function<void()> hook);
// Number of key waits so far (each kbd4read, or each first byte of kbd4getch).
long headless4waits();

// Snapshots. Rows and columns are screen coordinates; out-of-range rows give
// an empty result.
std::string headless4row_bytes(int16_t row);          // 80 CP437 bytes
std::string headless4row_text(int16_t row);           // UTF-8, trailing blanks cut
std::string headless4screen_text();                   // 25 rows, '\n' after each
std::vector<uint8_t> headless4row_attrs(int16_t row); // 80 attributes
uint8_t headless4char(int16_t row, int16_t col);
uint8_t headless4attr(int16_t row, int16_t col);
// `len` characters of `row` from `col` as UTF-8 (no trimming).
std::string headless4text(int16_t row, int16_t col, int16_t len);
