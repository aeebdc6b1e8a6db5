#include "VCardParser.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kTrue = -1;
constexpr int kFalse = 0;
// A buffer larger than this is released between properties (photos), a smaller one kept.
constexpr int kKeptCapacity = 1024;

bool isBlank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char asciiUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

bool equalsIgnoringCase(const char* a, const char* b)
{
    if (!a || !b)
        return false;
    for (; *a && *b; ++a, ++b) {
        if (asciiUpper(*a) != asciiUpper(*b))
            return false;
    }
    return *a == *b;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

int fail(vcard_parser* p, const char* reason)
{
    if (!p->error) {
        p->error = reason;
        p->error_line = p->char_line;
    }
    return kFalse;
}

} // namespace

// BASE64 digit value, or -1 for a character outside the alphabet.
static int vcard_base64_value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

static void vcard_parser_reset(vcard_parser* p)
{
    p->state = 0;
    p->length = 0;
    if (p->capacity > kKeptCapacity) {
        std::free(p->buffer);
        p->buffer = nullptr;
        p->capacity = 0;
    }
    p->leading_blank = kTrue;
    p->param_count = 0;
    p->escape = kFalse;
    p->quoted = kFalse;
    p->encoding = VCARD_ENC_NONE;
    std::memset(p->scratch, 0, sizeof p->scratch);
    p->group_count = 0;
}

static int vcard_parser_append(vcard_parser* p, char c)
{
    if (p->length >= p->capacity) {
        // Geometric growth: a photo of many megabytes is gathered in linear time.
        if (p->capacity > INT_MAX / 2)
            return fail(p, "value too large");
        const int grown = p->capacity < 128 ? 128 : p->capacity * 2;
        char* buffer = static_cast<char*>(std::realloc(p->buffer, std::size_t(grown)));
        if (!buffer) {
            std::free(p->buffer);
            p->buffer = nullptr;
            p->capacity = 0;
            p->length = 0;
            return fail(p, "out of memory");
        }
        p->buffer = buffer;
        p->capacity = grown;
    }
    p->buffer[p->length++] = c;
    return kTrue;
}

static int vcard_parser_add_param(vcard_parser* p)
{
    if (p->param_count >= p->param_capacity) {
        if (p->param_capacity > INT_MAX / 4)
            return fail(p, "too many parameters");
        const int grown = p->param_capacity < 4 ? 4 : p->param_capacity * 2;
        int* params = static_cast<int*>(std::realloc(p->params, std::size_t(grown) * 2 * sizeof(int)));
        if (!params)
            return fail(p, "out of memory");
        p->params = params;
        p->param_capacity = grown;
    }
    p->params[2 * p->param_count] = p->length;
    p->params[2 * p->param_count + 1] = 0;
    ++p->param_count;
    return kTrue;
}

static void vcard_parser_set_param_value(vcard_parser* p)
{
    if (p->param_count > 0)
        p->params[2 * (p->param_count - 1) + 1] = p->length;
}

static int vcard_parser_end_header(vcard_parser* p)
{
    if (!p->on_property) {
        p->length = 0;
        p->state = 5;
        return kTrue;
    }
    if (!vcard_parser_append(p, '\0'))
        return kFalse;
    vcard_param* pairs =
        static_cast<vcard_param*>(std::malloc((std::size_t(p->param_count) + 1) * sizeof(vcard_param)));
    if (!pairs)
        return fail(p, "out of memory");
    for (int i = 0; i < p->param_count; ++i) {
        const int value = p->params[2 * i + 1];
        pairs[i].name = p->buffer + p->params[2 * i];
        pairs[i].value = value ? p->buffer + value : nullptr;
        // vCard 2.1 writes the encoding as a bare parameter: its name counts then.
        const char* text = equalsIgnoringCase(pairs[i].name, "ENCODING") ? pairs[i].value : pairs[i].name;
        if (equalsIgnoringCase(text, "QUOTED-PRINTABLE"))
            p->encoding = VCARD_ENC_QP;
        else if (equalsIgnoringCase(text, "BASE64") || equalsIgnoringCase(text, "B"))
            p->encoding = VCARD_ENC_BASE64;
        else if (equalsIgnoringCase(text, "8BIT"))
            p->encoding = VCARD_ENC_8BIT;
    }
    pairs[p->param_count].name = nullptr;
    pairs[p->param_count].value = nullptr;
    p->on_property(p->user_data, p->buffer, pairs);
    std::free(pairs);
    p->length = 0;
    p->state = 5;
    return kTrue;
}

// Decodes the four BASE64 characters in the scratch and appends their bytes.
static int vcard_parser_decode_group(vcard_parser* p)
{
    const int a = vcard_base64_value(p->scratch[0]);
    const int b = vcard_base64_value(p->scratch[1]);
    if (a < 0 || b < 0)
        return fail(p, "malformed BASE64 value");
    int ok = vcard_parser_append(p, char((a << 2) | (b >> 4)));
    if (ok && p->scratch[2] != '=') {
        const int c = vcard_base64_value(p->scratch[2]);
        if (c < 0)
            return fail(p, "malformed BASE64 value");
        ok = vcard_parser_append(p, char(((b << 4) | (c >> 2)) & 0xff));
        if (ok && p->scratch[3] != '=') {
            const int d = vcard_base64_value(p->scratch[3]);
            if (d < 0)
                return fail(p, "malformed BASE64 value");
            ok = vcard_parser_append(p, char(((c << 6) | d) & 0xff));
        }
    }
    std::memset(p->scratch, 0, sizeof p->scratch);
    p->group_count = 0;
    return ok;
}

// Decodes the quoted-printable value gathered in the buffer, in place. Its soft line breaks are
// gone already, so an escape a phone split across one reads whole; a "=" that starts no escape
// stays as written, and one that ends the value (a soft line break before nothing) is dropped.
static void vcard_parser_decode_quoted_printable(vcard_parser* p)
{
    char* const buffer = p->buffer;
    const int length = p->length;
    int out = 0;
    for (int i = 0; i < length; ++i) {
        if (buffer[i] != '=') {
            buffer[out++] = buffer[i];
            continue;
        }
        if (i + 1 == length)
            break;
        const int high = i + 2 < length ? hexValue(buffer[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(buffer[i + 2]) : -1;
        if (low < 0) {
            buffer[out++] = '=';
            continue;
        }
        buffer[out++] = char(high * 16 + low);
        i += 2;
    }
    p->length = out;
}

static int vcard_parser_end_value(vcard_parser* p)
{
    if (p->on_value) {
        if (p->encoding == VCARD_ENC_QP)
            vcard_parser_decode_quoted_printable(p);
        if (p->encoding == VCARD_ENC_BASE64 && p->group_count > 0) {
            if (p->group_count == 1)
                return fail(p, "truncated BASE64 value");
            while (p->group_count < 4)
                p->scratch[p->group_count++] = '=';
            if (!vcard_parser_decode_group(p))
                return kFalse;
        }
        if (p->length > 0)
            p->on_value(p->user_data, p->buffer, p->length);
        p->on_value(p->user_data, nullptr, 0);
    }
    vcard_parser_reset(p);
    return kTrue;
}

static int vcard_parser_value_char(vcard_parser* p, char c)
{
    if (p->leading_blank) {
        if (isBlank(static_cast<unsigned char>(c)))
            return kTrue;
        p->leading_blank = kFalse;
    }
    if (!p->on_value)
        return kTrue;
    switch (p->encoding) {
    case VCARD_ENC_BASE64:
        if (isBlank(static_cast<unsigned char>(c)))
            return kTrue;
        p->scratch[p->group_count++] = c;
        return p->group_count == 4 ? vcard_parser_decode_group(p) : kTrue;
    default:
        return vcard_parser_append(p, c);
    }
}

// Room for EXTRA more bytes in the buffer.
static int vcard_parser_reserve(vcard_parser* p, std::size_t extra)
{
    if (std::size_t(p->capacity) - std::size_t(p->length) >= extra)
        return kTrue;
    if (extra > std::size_t(INT_MAX / 2) - std::size_t(p->length))
        return fail(p, "value too large");
    int grown = p->capacity < 128 ? 128 : p->capacity;
    while (std::size_t(grown) - std::size_t(p->length) < extra)
        grown *= 2;
    char* buffer = static_cast<char*>(std::realloc(p->buffer, std::size_t(grown)));
    if (!buffer)
        return fail(p, "out of memory");
    p->buffer = buffer;
    p->capacity = grown;
    return kTrue;
}

// The bulk of a value line, [bytes, end) holding no line feed: plain, quoted-printable (decoded
// when the value ends) and BASE64 values are gathered in one tight loop. Returns how many bytes it
// took; it stops early (leaving the rest to the character path) at a character outside BASE64.
static std::size_t vcard_parser_value_run(vcard_parser* p, const char* bytes, const char* end)
{
    if (p->state != 5 || p->error)
        return 0;
    // Without a value callback nothing is kept: the line only passes.
    if (!p->on_value)
        return std::size_t(end - bytes);
    if (p->leading_blank)
        return 0;
    const std::size_t length = std::size_t(end - bytes);
    if (p->encoding != VCARD_ENC_BASE64) {
        if (!vcard_parser_reserve(p, length))
            return 0;
        char* out = p->buffer + p->length;
        for (const char* c = bytes; c < end; ++c) {
            if (*c != '\r')
                *out++ = *c;
        }
        p->length = int(out - p->buffer);
        return length;
    }
    // A group begun on the character path may hold characters this loop has not checked.
    if (p->encoding != VCARD_ENC_BASE64 || p->group_count != 0 || !vcard_parser_reserve(p, length / 4 * 3 + 3))
        return 0;
    const char* c = bytes;
    for (; c < end; ++c) {
        if (isBlank(static_cast<unsigned char>(*c)))
            continue;
        if (vcard_base64_value(*c) < 0)
            break;
        p->scratch[p->group_count++] = *c;
        if (p->group_count == 4) {
            const int a = vcard_base64_value(p->scratch[0]);
            const int b = vcard_base64_value(p->scratch[1]);
            const int d = vcard_base64_value(p->scratch[2]);
            const int e = vcard_base64_value(p->scratch[3]);
            char* out = p->buffer + p->length;
            out[0] = char((a << 2) | (b >> 4));
            out[1] = char(((b << 4) | (d >> 2)) & 0xff);
            out[2] = char(((d << 6) | e) & 0xff);
            p->length += 3;
            p->group_count = 0;
        }
    }
    return std::size_t(c - bytes);
}

// A value that the next line may continue when that line has no ":": a plain one ending in an
// unescaped backslash (the line break escaped, as one phone maker writes long addresses), or a
// BASE64 one where vCard 2.1 ends it at a blank line.
static bool vcard_parser_value_may_go_on(const vcard_parser* p)
{
    if (!p->on_value)
        return false;
    if (p->encoding == VCARD_ENC_BASE64)
        return p->base64_until_blank != 0;
    if (p->encoding != VCARD_ENC_NONE && p->encoding != VCARD_ENC_8BIT)
        return false;
    int backslashes = 0;
    for (int i = p->length - 1; i >= 0 && p->buffer[i] == '\\'; --i)
        ++backslashes;
    return backslashes % 2 == 1;
}

static int vcard_parser_hold(vcard_parser* p, char c)
{
    if (p->held_length >= p->held_capacity) {
        if (p->held_capacity > INT_MAX / 2)
            return fail(p, "value too large");
        const int grown = p->held_capacity < 128 ? 128 : p->held_capacity * 2;
        char* held = static_cast<char*>(std::realloc(p->held, std::size_t(grown)));
        if (!held)
            return fail(p, "out of memory");
        p->held = held;
        p->held_capacity = grown;
    }
    p->held[p->held_length++] = c;
    return kTrue;
}

static int vcard_parser_feed_char(vcard_parser* p, char c);

// The value before the held line ends, with errors named on the value's own line.
static int vcard_parser_end_value_before_held(vcard_parser* p)
{
    const int line = p->char_line;
    p->char_line = p->held_line;
    p->state = 5;
    const int ok = vcard_parser_end_value(p);
    p->char_line = line;
    return ok;
}

// The held line ended without ":": it continues the value after a line feed (a BASE64 value
// without one), unless it is no BASE64 text; then the value ends there and the line is dropped.
static int vcard_parser_end_held(vcard_parser* p)
{
    const int held = p->held_length;
    p->held_length = 0;
    if (held == 0)
        return vcard_parser_end_value_before_held(p);
    if (p->encoding == VCARD_ENC_BASE64) {
        for (int i = 0; i < held; ++i) {
            const auto c = static_cast<unsigned char>(p->held[i]);
            if (!isBlank(c) && c != '=' && vcard_base64_value(char(c)) < 0)
                return vcard_parser_end_value_before_held(p);
        }
    }
    p->state = 5;
    if (p->encoding != VCARD_ENC_BASE64 && !vcard_parser_append(p, '\n'))
        return kFalse;
    for (int i = 0; i < held; ++i) {
        if (!vcard_parser_value_char(p, p->held[i]))
            return kFalse;
    }
    // The continuation's own line end: it may go on again.
    return vcard_parser_feed_char(p, '\n');
}

// The held line reached ":": it is a property of its own. The value before it ends, then the line
// is read again from its start (it holds no ":" and no line feed, so the states it passes through
// never touch the held bytes).
static int vcard_parser_release_held(vcard_parser* p)
{
    const int held = p->held_length;
    p->held_length = 0;
    if (!vcard_parser_end_value_before_held(p))
        return kFalse;
    for (int i = 0; i < held; ++i) {
        if (!vcard_parser_feed_char(p, p->held[i]))
            return kFalse;
    }
    return vcard_parser_feed_char(p, ':');
}

// True when a fold between the value so far and C falls inside one UTF-8 letter: a blank can never
// stand there, so even where a fold's blank is kept (vCard 2.1) it is no part of the value.
static bool vcard_parser_fold_splits_letter(const vcard_parser* p, char c)
{
    const auto next = static_cast<unsigned char>(c);
    if (p->state != 5 || (p->encoding != VCARD_ENC_NONE && p->encoding != VCARD_ENC_8BIT) || (next & 0xC0) != 0x80)
        return false;
    int continuations = 0;
    for (int i = p->length - 1; i >= 0 && continuations < 3; --i) {
        const auto byte = static_cast<unsigned char>(p->buffer[i]);
        if ((byte & 0xC0) == 0x80) {
            ++continuations;
            continue;
        }
        const int size = (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3 : (byte & 0xF8) == 0xF0 ? 4 : 0;
        return continuations + 1 < size;
    }
    return false;
}

// True when the quoted-printable value read so far ends in "=": a soft line break, unless the next
// line is empty.
static bool vcard_parser_soft_break(const vcard_parser* p)
{
    return p->state == 5 && p->encoding == VCARD_ENC_QP && p->length > 0 && p->buffer[p->length - 1] == '=';
}

// Line feeds until no value waits for a line of its own: at a blank line and at the end of input.
static int vcard_parser_close_value(vcard_parser* p)
{
    if (!vcard_parser_feed_char(p, '\n'))
        return kFalse;
    while (p->state == 6) {
        if (!vcard_parser_feed_char(p, '\n'))
            return kFalse;
    }
    return kTrue;
}

static int vcard_parser_feed_char(vcard_parser* p, char c)
{
    const bool blank = isBlank(static_cast<unsigned char>(c));
    // A line that ends before its ":" is no property; it never takes the next line with it.
    if (c == '\n' && p->state >= 1 && p->state <= 4) {
        if (p->quoted) {
            vcard_parser_reset(p);
            return fail(p, "quoted parameter value never closed");
        }
        vcard_parser_reset(p);
        return kTrue;
    }
    switch (p->state) {
    case 0:
        if (c == '\r')
            return kTrue;
        if (c == '\n') {
            vcard_parser_reset(p);
            return kTrue;
        }
        if (c == ':')
            return vcard_parser_end_header(p);
        if (c == ';') {
            p->state = 1;
            return vcard_parser_append(p, '\0');
        }
        return blank ? kTrue : vcard_parser_append(p, c);
    case 1:
        if (c == ':') {
            vcard_parser_reset(p);
            return fail(p, "empty parameter name");
        }
        if (blank)
            return kTrue;
        if (!vcard_parser_add_param(p))
            return kFalse;
        p->state = 2;
        return vcard_parser_append(p, c);
    case 2:
        if (c == ';') {
            p->state = 1;
            return vcard_parser_append(p, '\0');
        }
        if (c == '=') {
            p->state = 3;
            return vcard_parser_append(p, '\0');
        }
        if (c == ':')
            return vcard_parser_end_header(p);
        return blank ? kTrue : vcard_parser_append(p, c);
    case 3:
        if (c == '"') {
            vcard_parser_set_param_value(p);
            p->quoted = kTrue;
            p->state = 4;
            return kTrue;
        }
        if (c == ':' || c == ';') {
            vcard_parser_reset(p);
            return fail(p, "empty parameter value");
        }
        if (blank)
            return kTrue;
        vcard_parser_set_param_value(p);
        p->state = 4;
        return vcard_parser_append(p, c);
    case 4:
        if (p->quoted) {
            if (c == '"') {
                p->quoted = kFalse;
                return kTrue;
            }
            return c == '\r' ? kTrue : vcard_parser_append(p, c);
        }
        // Each value of a list may be quoted on its own: TYPE="work","voice".
        if (c == '"' && p->buffer[p->length - 1] == ',') {
            p->quoted = kTrue;
            return kTrue;
        }
        if (c == ':')
            return vcard_parser_end_header(p);
        if (c == ';') {
            if (p->escape) {
                p->escape = kFalse;
                return vcard_parser_append(p, ';');
            }
            p->state = 1;
            return vcard_parser_append(p, '\0');
        }
        if (blank)
            return kTrue;
        if (c == '\\') {
            if (p->escape) {
                p->escape = kFalse;
                return vcard_parser_append(p, '\\');
            }
            p->escape = kTrue;
            return kTrue;
        }
        return vcard_parser_append(p, c);
    case 5:
        if (c == '\n') {
            if (vcard_parser_value_may_go_on(p)) {
                p->state = 6;
                p->held_line = p->char_line;
                return kTrue;
            }
            return vcard_parser_end_value(p);
        }
        if (c == '\r')
            return kTrue;
        return vcard_parser_value_char(p, c);
    default:
        if (c == '\n')
            return vcard_parser_end_held(p);
        if (c == ':')
            return vcard_parser_release_held(p);
        return c == '\r' ? kTrue : vcard_parser_hold(p, c);
    }
}

vcard_parser* vcard_parser_new()
{
    auto* p = static_cast<vcard_parser*>(std::calloc(1, sizeof(vcard_parser)));
    if (!p)
        return nullptr;
    p->line_start = kTrue;
    p->line = 1;
    p->char_line = 1;
    vcard_parser_reset(p);
    return p;
}

void vcard_parser_free(vcard_parser* parser)
{
    if (!parser)
        return;
    std::free(parser->buffer);
    std::free(parser->params);
    std::free(parser->held);
    std::free(parser);
}

vcard_parser* vcard_parser_set_user_data(vcard_parser* parser, void* user_data)
{
    parser->user_data = user_data;
    return parser;
}

void* vcard_parser_user_data(const vcard_parser* parser)
{
    return parser->user_data;
}

vcard_parser* vcard_parser_set_property_callback(vcard_parser* parser, vcard_property_callback callback)
{
    parser->on_property = callback;
    return parser;
}

vcard_parser* vcard_parser_set_value_callback(vcard_parser* parser, vcard_value_callback callback)
{
    parser->on_value = callback;
    return parser;
}

int vcard_parser_feed(vcard_parser* p, const char* bytes, std::size_t length, int final)
{
    if (p->error)
        return kFalse;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = bytes[i];
        if (p->line_start) {
            if (c == '\n') {
                // A line of blanks only is an empty line, not the start of a continuation; after
                // a soft line break it ends the value.
                p->fold = kFalse;
                if (vcard_parser_soft_break(p))
                    --p->length;
                // It also ends a value that could go on over lines of its own.
                if (p->state == 6 || (p->state == 5 && vcard_parser_value_may_go_on(p))) {
                    p->char_line = p->end_line;
                    if (!vcard_parser_close_value(p))
                        return kFalse;
                }
                ++p->line;
                continue;
            }
            p->char_line = p->line;
            if (p->fold) {
                p->line_start = kFalse;
                if (vcard_parser_soft_break(p))
                    --p->length;
                const int keepBlank =
                    (!p->fold_drops_blank && !vcard_parser_fold_splits_letter(p, c)) || p->encoding == VCARD_ENC_QP;
                if ((keepBlank && !vcard_parser_feed_char(p, ' ')) || !vcard_parser_feed_char(p, c))
                    return kFalse;
                continue;
            }
            if (vcard_parser_soft_break(p) && !isBlank(static_cast<unsigned char>(c))) {
                // The vCard 2.1 soft line break: "=" at the end of a line continues the value. It
                // goes before the escapes are decoded: phones break inside an escape too
                // ("=D0=" and "B0" are "=D0=B0").
                --p->length;
                p->line_start = kFalse;
                if (!vcard_parser_feed_char(p, c))
                    return kFalse;
                continue;
            }
            if (isBlank(static_cast<unsigned char>(c))) {
                p->fold = kTrue;
                continue;
            }
            p->line_start = kFalse;
            // The previous line really ended: its line feed belongs to the line before.
            p->char_line = p->end_line;
            if (!vcard_parser_feed_char(p, '\n'))
                return kFalse;
            p->char_line = p->line;
            if (!vcard_parser_feed_char(p, c))
                return kFalse;
            continue;
        }
        p->char_line = p->line;
        if (c != '\n' && p->state == 5) {
            const char* lineEnd = static_cast<const char*>(std::memchr(bytes + i, '\n', length - i));
            const std::size_t taken = vcard_parser_value_run(p, bytes + i, lineEnd ? lineEnd : bytes + length);
            if (p->error)
                return kFalse;
            if (taken > 0) {
                i += taken - 1;
                continue;
            }
        }
        if (c == '\n') {
            p->line_start = kTrue;
            p->fold = kFalse;
            p->end_line = p->line++;
            continue;
        }
        if (!vcard_parser_feed_char(p, c))
            return kFalse;
    }
    if (final) {
        p->char_line = p->line_start ? p->end_line : p->line;
        if (!vcard_parser_close_value(p))
            return kFalse;
    }
    return kTrue;
}

const char* vcard_parser_version()
{
    return "1.0";
}
