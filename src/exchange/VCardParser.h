#pragma once

// The byte-level vCard reader: a streaming parser with two callbacks, plain data and free
// functions so that it holds no Qt types and can be fed any bytes (it is the fuzzed layer).
//
// It unfolds lines (a line starting with a blank continues the previous one; a quoted-printable
// value ending in "=" continues on the next line, the vCard 2.1 soft line break), splits each
// line into its name, parameters and value, and decodes quoted-printable and BASE64 values (a
// quoted-printable one once its soft line breaks are gone, so an escape split by one reads whole;
// a "=" without two hexadecimal digits after it stays as written). A
// line that ends before its ":" is no property and never takes the next line with it; one that
// follows a plain value ending in a backslash continues that value after a line feed, and one of
// BASE64 characters continues a vCard 2.1 BASE64 value up to its blank line. A double-quoted
// parameter value may hold ":", ";" and ","; its quotes are not part of it, and one that its
// line ends in is a syntax error.
// Flags hold -1 for true and 0 for false; operations that can fail return -1 on success and 0
// on failure. After a failure the parser stops reading; `error` and `error_line` say why and
// where. One parser serves one input; it is not shared between threads.

#include <cstddef>

struct vcard_param
{
    const char* name;  // NUL-terminated; null in the pair that ends a list
    const char* value; // NUL-terminated, or null for a parameter written without "="
};

// Called when a property's header is complete: its name and its parameters, the list ended by a
// pair whose name is null. The texts live until the callback returns.
using vcard_property_callback = void (*)(void* user_data, const char* name, const vcard_param* params);
// Called with the whole decoded value when a value ends (when it is not empty), then always once
// with (null, 0) to mark the end of the value.
using vcard_value_callback = void (*)(void* user_data, const char* bytes, int length);

enum vcard_encoding { VCARD_ENC_NONE = 0, VCARD_ENC_QP = 1, VCARD_ENC_BASE64 = 2, VCARD_ENC_8BIT = 3 };

struct vcard_parser
{
    int line_start; // a line feed was read; the next line's first character is not yet seen
    int fold;       // a blank started the new line: it continues the previous one
    char* buffer;   // name, then each parameter name and value NUL-ended; then the value bytes
    int capacity;
    int length;
    int state; // 0 name, 1 parameter start, 2 parameter name, 3 parameter value start,
               // 4 parameter value, 5 value, 6 a line that may go on with the value before it
    int leading_blank;
    int* params; // per parameter: offset of its name and of its value (0: no value)
    int param_count;
    int param_capacity; // in pairs
    int escape;
    int quoted; // inside a double-quoted parameter value
    int encoding;
    char scratch[4]; // the BASE64 group being read
    int group_count;
    void* user_data;
    vcard_property_callback on_property;
    vcard_value_callback on_value;
    // Where the input is: the line of the character being read, and the line of the last line
    // feed (a line's end reaches the state machine only once the next line has begun).
    int line;
    int char_line;
    int end_line; // the line whose line feed is waiting to reach the state machine
    // Set by the caller from a card's VERSION: -1 when a fold's blank is dropped (vCard 3.0 and
    // later, RFC 2425 unfolding; "ab\r\n cd" is "abcd"), 0 when it stands for one space (vCard
    // 2.1, and cards that name no version). Quoted-printable values always keep the space.
    int fold_drops_blank;
    // Set by the caller from a card's VERSION: -1 when a BASE64 value goes on over lines without
    // indentation up to a blank line (vCard 2.1, and cards that name no version), 0 when it ends
    // with its line.
    int base64_until_blank;
    // State 6: the line read so far after a value that it may continue, and the line of that
    // value's end.
    char* held;
    int held_length;
    int held_capacity;
    int held_line;
    int error_line;    // 0 while no error stopped the parse
    const char* error; // the reason, a static English text; null while no error
};

vcard_parser* vcard_parser_new();
void vcard_parser_free(vcard_parser* parser);
vcard_parser* vcard_parser_set_user_data(vcard_parser* parser, void* user_data);
void* vcard_parser_user_data(const vcard_parser* parser);
vcard_parser* vcard_parser_set_property_callback(vcard_parser* parser, vcard_property_callback callback);
vcard_parser* vcard_parser_set_value_callback(vcard_parser* parser, vcard_value_callback callback);
// Runs the bytes through the parser; a non-zero FINAL ends the input (a last line without a line
// end still ends its value). -1, or 0 when a syntax error or a failed allocation stopped it.
int vcard_parser_feed(vcard_parser* parser, const char* bytes, std::size_t length, int final);
const char* vcard_parser_version();
