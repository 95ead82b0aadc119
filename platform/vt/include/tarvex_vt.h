/* Tarvex terminal core: a C interface over our own terminal engine.
 * The ghostty_* functions are the interface the app binds to by symbol name;
 * the tarvex_vt_* functions are the extras the terminal view needs (feeding,
 * resizing, input encoding, bulk row reads). */
#ifndef TARVEX_VT_H
#define TARVEX_VT_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(TARVEX_VT_BUILDING)
#define TARVEX_VT_API __attribute__((visibility("default")))
#else
#define TARVEX_VT_API
#endif

typedef struct GhosttyTerminalImpl *GhosttyTerminal;
typedef struct GhosttyRenderStateImpl *GhosttyRenderState;
typedef struct GhosttyRenderStateRowIteratorImpl *GhosttyRenderStateRowIterator;
typedef struct GhosttyRenderStateRowCellsImpl *GhosttyRenderStateRowCells;
typedef struct GhosttyKeyEncoderImpl *GhosttyKeyEncoder;
typedef struct GhosttyMouseEncoderImpl *GhosttyMouseEncoder;
typedef struct GhosttyAllocator GhosttyAllocator;
typedef uint64_t GhosttyRow;
typedef uint64_t GhosttyCell;

typedef enum {
    GHOSTTY_SUCCESS = 0,
    GHOSTTY_OUT_OF_MEMORY = -1,
    GHOSTTY_INVALID_VALUE = -2,
    GHOSTTY_OUT_OF_SPACE = -3,
    GHOSTTY_NO_VALUE = -4,
} GhosttyResult;

typedef enum {
    GHOSTTY_RENDER_STATE_DIRTY_FALSE = 0,
    GHOSTTY_RENDER_STATE_DIRTY_PARTIAL = 1,
    GHOSTTY_RENDER_STATE_DIRTY_FULL = 2,
} GhosttyRenderStateDirty;

typedef enum {
    GHOSTTY_RENDER_STATE_CURSOR_VISUAL_STYLE_BAR = 0,
    GHOSTTY_RENDER_STATE_CURSOR_VISUAL_STYLE_BLOCK = 1,
    GHOSTTY_RENDER_STATE_CURSOR_VISUAL_STYLE_UNDERLINE = 2,
    GHOSTTY_RENDER_STATE_CURSOR_VISUAL_STYLE_BLOCK_HOLLOW = 3,
} GhosttyRenderStateCursorVisualStyle;

typedef enum {
    GHOSTTY_ROW_SEMANTIC_NONE = 0,
    GHOSTTY_ROW_SEMANTIC_PROMPT = 1,
    GHOSTTY_ROW_SEMANTIC_PROMPT_CONTINUATION = 2,
} GhosttyRowSemanticPrompt;

typedef enum {
    GHOSTTY_CELL_CONTENT_CODEPOINT = 0,
    GHOSTTY_CELL_CONTENT_CODEPOINT_GRAPHEME = 1,
    GHOSTTY_CELL_CONTENT_BG_COLOR_PALETTE = 2,
    GHOSTTY_CELL_CONTENT_BG_COLOR_RGB = 3,
} GhosttyCellContentTag;

typedef enum {
    GHOSTTY_CELL_WIDE_NARROW = 0,
    GHOSTTY_CELL_WIDE_WIDE = 1,
    GHOSTTY_CELL_WIDE_SPACER_TAIL = 2,
    GHOSTTY_CELL_WIDE_SPACER_HEAD = 3,
} GhosttyCellWide;

typedef enum {
    GHOSTTY_CELL_SEMANTIC_OUTPUT = 0,
    GHOSTTY_CELL_SEMANTIC_INPUT = 1,
    GHOSTTY_CELL_SEMANTIC_PROMPT = 2,
} GhosttyCellSemanticContent;

typedef enum {
    GHOSTTY_STYLE_COLOR_NONE = 0,
    GHOSTTY_STYLE_COLOR_PALETTE = 1,
    GHOSTTY_STYLE_COLOR_RGB = 2,
} GhosttyStyleColorTag;

typedef enum {
    GHOSTTY_SGR_UNDERLINE_NONE = 0,
    GHOSTTY_SGR_UNDERLINE_SINGLE = 1,
    GHOSTTY_SGR_UNDERLINE_DOUBLE = 2,
    GHOSTTY_SGR_UNDERLINE_CURLY = 3,
    GHOSTTY_SGR_UNDERLINE_DOTTED = 4,
    GHOSTTY_SGR_UNDERLINE_DASHED = 5,
} GhosttySgrUnderline;

/* Selectors. 0 is never a valid selector, so a zeroed value is caught. */
typedef enum {
    GHOSTTY_TERMINAL_OPT_WRITE_PTY = 1,
    GHOSTTY_TERMINAL_OPT_BELL = 2,
    GHOSTTY_TERMINAL_OPT_TITLE_CHANGED = 3,
    GHOSTTY_TERMINAL_OPT_SIZE = 4,
    GHOSTTY_TERMINAL_OPT_COLOR_SCHEME = 5,
    GHOSTTY_TERMINAL_OPT_DEVICE_ATTRIBUTES = 6,
    GHOSTTY_TERMINAL_OPT_ENQUIRY = 7,
    GHOSTTY_TERMINAL_OPT_XTVERSION = 8,
} GhosttyTerminalOption;

typedef enum {
    GHOSTTY_TERMINAL_DATA_TITLE = 12,
} GhosttyTerminalData;

typedef enum {
    GHOSTTY_RENDER_STATE_DATA_COLS = 1,
    GHOSTTY_RENDER_STATE_DATA_ROWS = 2,
    GHOSTTY_RENDER_STATE_DATA_DIRTY = 3,
    GHOSTTY_RENDER_STATE_DATA_ROW_ITERATOR = 4,
    GHOSTTY_RENDER_STATE_DATA_CURSOR_VISUAL_STYLE = 5,
    GHOSTTY_RENDER_STATE_DATA_CURSOR_VISIBLE = 6,
    GHOSTTY_RENDER_STATE_DATA_CURSOR_BLINKING = 7,
    GHOSTTY_RENDER_STATE_DATA_CURSOR_PASSWORD_INPUT = 8,
    GHOSTTY_RENDER_STATE_DATA_CURSOR_VIEWPORT_HAS_VALUE = 9,
    GHOSTTY_RENDER_STATE_DATA_CURSOR_VIEWPORT_X = 10,
    GHOSTTY_RENDER_STATE_DATA_CURSOR_VIEWPORT_Y = 11,
    GHOSTTY_RENDER_STATE_DATA_CURSOR_VIEWPORT_WIDE_TAIL = 12,
} GhosttyRenderStateData;

typedef enum {
    GHOSTTY_RENDER_STATE_ROW_DATA_DIRTY = 1,
    GHOSTTY_RENDER_STATE_ROW_DATA_RAW = 2,
    GHOSTTY_RENDER_STATE_ROW_DATA_CELLS = 3,
} GhosttyRenderStateRowData;

typedef enum {
    GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_RAW = 1,
    GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_STYLE = 2,
    GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_GRAPHEMES_LEN = 3,
    GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_GRAPHEMES_BUF = 4,
} GhosttyRenderStateRowCellsData;

typedef enum {
    GHOSTTY_ROW_DATA_WRAP = 1,
    GHOSTTY_ROW_DATA_WRAP_CONTINUATION = 2,
    GHOSTTY_ROW_DATA_GRAPHEME = 3,
    GHOSTTY_ROW_DATA_STYLED = 4,
    GHOSTTY_ROW_DATA_HYPERLINK = 5,
    GHOSTTY_ROW_DATA_SEMANTIC_PROMPT = 6,
    GHOSTTY_ROW_DATA_KITTY_VIRTUAL_PLACEHOLDER = 7,
    GHOSTTY_ROW_DATA_DIRTY = 8,
} GhosttyRowData;

typedef enum {
    GHOSTTY_CELL_DATA_CODEPOINT = 1,
    GHOSTTY_CELL_DATA_CONTENT_TAG = 2,
    GHOSTTY_CELL_DATA_WIDE = 3,
    GHOSTTY_CELL_DATA_HAS_TEXT = 4,
    GHOSTTY_CELL_DATA_HAS_STYLING = 5,
    GHOSTTY_CELL_DATA_STYLE_ID = 6,
    GHOSTTY_CELL_DATA_HAS_HYPERLINK = 7,
    GHOSTTY_CELL_DATA_PROTECTED = 8,
    GHOSTTY_CELL_DATA_SEMANTIC_CONTENT = 9,
    GHOSTTY_CELL_DATA_COLOR_PALETTE = 10,
    GHOSTTY_CELL_DATA_COLOR_RGB = 11,
} GhosttyCellData;

typedef struct {
    uint16_t cols;
    uint16_t rows;
    uint32_t _padding;
    size_t max_scrollback;
} GhosttyTerminalOptions;

typedef struct {
    uint8_t r;
    uint8_t g;
    uint8_t b;
} GhosttyColorRgb;

typedef struct {
    uint32_t tag; /* GhosttyStyleColorTag */
    uint32_t _padding;
    union {
        uint8_t palette;
        GhosttyColorRgb rgb;
        uint64_t _align;
    } value;
} GhosttyStyleColor;

/* Sized: the caller sets size to sizeof(GhosttyStyle) before the call. */
typedef struct {
    uint64_t size;
    GhosttyStyleColor fg_color;
    GhosttyStyleColor bg_color;
    GhosttyStyleColor underline_color;
    bool bold;
    bool italic;
    bool faint;
    bool blink;
    bool inverse;
    bool invisible;
    bool strikethrough;
    bool overline;
    int32_t underline; /* GhosttySgrUnderline */
    uint32_t _padding;
} GhosttyStyle;

/* Sized: the caller sets size to sizeof(GhosttyRenderStateColors) before the call. */
typedef struct {
    uint64_t size;
    GhosttyColorRgb background;
    GhosttyColorRgb foreground;
    GhosttyColorRgb cursor;
    bool cursor_has_value;
    GhosttyColorRgb palette[256];
} GhosttyRenderStateColors;

typedef struct {
    const uint8_t *ptr;
    size_t len;
} GhosttyString;

typedef struct {
    uint16_t rows;
    uint16_t columns;
    uint32_t cell_width;
    uint32_t cell_height;
} GhosttySizeReportSize;

typedef struct {
    uint16_t primary_conformance_level;
    uint16_t primary_feature_count;
    uint16_t primary_features[16];
    uint16_t secondary_terminal_type;
    uint16_t secondary_firmware_version;
    uint16_t secondary_cartridge;
    uint16_t _padding;
    uint32_t tertiary_unit_id;
} GhosttyDeviceAttributes;

/* Colour scheme answers for GHOSTTY_TERMINAL_OPT_COLOR_SCHEME. */
enum { GHOSTTY_COLOR_SCHEME_DARK = 1, GHOSTTY_COLOR_SCHEME_LIGHT = 2 };

typedef void (*GhosttyTerminalWritePtyFn)(GhosttyTerminal, void *, const uint8_t *, uint64_t);
typedef void (*GhosttyTerminalBellFn)(GhosttyTerminal, void *);
typedef void (*GhosttyTerminalTitleChangedFn)(GhosttyTerminal, void *);
typedef bool (*GhosttyTerminalSizeFn)(GhosttyTerminal, void *, GhosttySizeReportSize *);
typedef bool (*GhosttyTerminalColorSchemeFn)(GhosttyTerminal, void *, uint32_t *);
typedef bool (*GhosttyTerminalDeviceAttributesFn)(GhosttyTerminal, void *, GhosttyDeviceAttributes *);
typedef GhosttyString (*GhosttyTerminalEnquiryFn)(GhosttyTerminal, void *);
typedef GhosttyString (*GhosttyTerminalXtversionFn)(GhosttyTerminal, void *);

TARVEX_VT_API GhosttyResult ghostty_terminal_new(const GhosttyAllocator *allocator, GhosttyTerminal *out,
                                                 GhosttyTerminalOptions options);
TARVEX_VT_API GhosttyResult ghostty_terminal_set(GhosttyTerminal terminal, uint32_t option, const void *value);
TARVEX_VT_API GhosttyResult ghostty_terminal_get(GhosttyTerminal terminal, uint32_t data, void *out);
TARVEX_VT_API void ghostty_terminal_free(GhosttyTerminal terminal);

TARVEX_VT_API GhosttyResult ghostty_render_state_new(const GhosttyAllocator *allocator, GhosttyRenderState *out);
TARVEX_VT_API GhosttyResult ghostty_render_state_update(GhosttyRenderState state, GhosttyTerminal terminal);
TARVEX_VT_API GhosttyResult ghostty_render_state_get(GhosttyRenderState state, uint32_t data, void *out);
TARVEX_VT_API GhosttyResult ghostty_render_state_colors_get(GhosttyRenderState state, GhosttyRenderStateColors *out);
TARVEX_VT_API void ghostty_render_state_free(GhosttyRenderState state);

TARVEX_VT_API GhosttyResult ghostty_render_state_row_iterator_new(const GhosttyAllocator *allocator,
                                                                  GhosttyRenderStateRowIterator *out);
TARVEX_VT_API bool ghostty_render_state_row_iterator_next(GhosttyRenderStateRowIterator iterator);
TARVEX_VT_API void ghostty_render_state_row_iterator_free(GhosttyRenderStateRowIterator iterator);
TARVEX_VT_API GhosttyResult ghostty_render_state_row_get(GhosttyRenderStateRowIterator iterator, uint32_t data,
                                                         void *out);

TARVEX_VT_API GhosttyResult ghostty_render_state_row_cells_new(const GhosttyAllocator *allocator,
                                                               GhosttyRenderStateRowCells *out);
TARVEX_VT_API bool ghostty_render_state_row_cells_next(GhosttyRenderStateRowCells cells);
TARVEX_VT_API GhosttyResult ghostty_render_state_row_cells_get(GhosttyRenderStateRowCells cells, uint32_t data,
                                                               void *out);
TARVEX_VT_API void ghostty_render_state_row_cells_free(GhosttyRenderStateRowCells cells);

TARVEX_VT_API GhosttyResult ghostty_row_get(GhosttyRow row, uint32_t data, void *out);
TARVEX_VT_API GhosttyResult ghostty_cell_get(GhosttyCell cell, uint32_t data, void *out);
TARVEX_VT_API void ghostty_color_rgb_get(GhosttyColorRgb color, uint8_t *r, uint8_t *g, uint8_t *b);

TARVEX_VT_API void ghostty_key_encoder_free(GhosttyKeyEncoder encoder);
TARVEX_VT_API void ghostty_mouse_encoder_free(GhosttyMouseEncoder encoder);

/* ---- Extras for the terminal view ---- */

/* One grid cell as the view reads it in bulk (16 bytes). */
typedef struct {
    uint32_t codepoint; /* 0: empty */
    uint32_t fg;        /* TARVEX_VT_COLOR_* tag in bits 24..25; index or 0xRRGGBB below */
    uint32_t bg;
    uint16_t flags; /* TARVEX_VT_FLAG_* */
    uint16_t extra; /* TARVEX_VT_EXTRA_*: underline colour slot, semantic content */
} TarvexVtCell;

enum {
    TARVEX_VT_COLOR_DEFAULT = 0,
    TARVEX_VT_COLOR_PALETTE = 1u << 24,
    TARVEX_VT_COLOR_RGB = 2u << 24,
    TARVEX_VT_COLOR_TAG_MASK = 3u << 24,
};

enum {
    TARVEX_VT_FLAG_BOLD = 1 << 0,
    TARVEX_VT_FLAG_ITALIC = 1 << 1,
    TARVEX_VT_FLAG_FAINT = 1 << 2,
    TARVEX_VT_FLAG_BLINK = 1 << 3,
    TARVEX_VT_FLAG_INVERSE = 1 << 4,
    TARVEX_VT_FLAG_INVISIBLE = 1 << 5,
    TARVEX_VT_FLAG_STRIKE = 1 << 6,
    TARVEX_VT_FLAG_OVERLINE = 1 << 7,
    TARVEX_VT_FLAG_UNDERLINE_SHIFT = 8, /* 3 bits, a GhosttySgrUnderline */
    TARVEX_VT_FLAG_UNDERLINE_MASK = 7 << 8,
    TARVEX_VT_FLAG_WIDE_SHIFT = 11, /* 2 bits, a GhosttyCellWide */
    TARVEX_VT_FLAG_WIDE_MASK = 3 << 11,
    TARVEX_VT_FLAG_GRAPHEME = 1 << 13,
    TARVEX_VT_FLAG_PROTECTED = 1 << 14,
    TARVEX_VT_FLAG_HYPERLINK = 1 << 15,
};

enum {
    /* Slot of the underline colour (0: the text colour); tarvex_vt_render_underline_color reads it. */
    TARVEX_VT_EXTRA_UNDERLINE_MASK = 0x0FFF,
    TARVEX_VT_EXTRA_SEMANTIC_SHIFT = 12, /* 2 bits, a GhosttyCellSemanticContent */
};

typedef struct {
    bool alt_screen;
    bool cursor_visible;
    bool cursor_blink;   /* DEC private mode 12 */
    bool reverse_video;
    uint8_t cursor_shape;  /* GhosttyRenderStateCursorVisualStyle */
    uint8_t mouse_tracking; /* 0 off, 1 clicks, 2 drags, 3 all motion */
    uint16_t _padding;
    uint32_t scrollback_lines;
    uint32_t viewport_offset; /* lines scrolled back from the bottom */
    /* Scrollback lines dropped at the oldest end so far: the oldest kept line is number
     * history_dropped, screen row y is history_dropped + scrollback_lines + y. */
    uint64_t history_dropped;
} TarvexVtModes;

enum { TARVEX_VT_MOD_SHIFT = 1, TARVEX_VT_MOD_ALT = 2, TARVEX_VT_MOD_CTRL = 4 };

enum {
    TARVEX_VT_KEY_ENTER = 1, TARVEX_VT_KEY_TAB, TARVEX_VT_KEY_BACKSPACE, TARVEX_VT_KEY_ESCAPE,
    TARVEX_VT_KEY_UP, TARVEX_VT_KEY_DOWN, TARVEX_VT_KEY_LEFT, TARVEX_VT_KEY_RIGHT,
    TARVEX_VT_KEY_INSERT, TARVEX_VT_KEY_DELETE, TARVEX_VT_KEY_HOME, TARVEX_VT_KEY_END,
    TARVEX_VT_KEY_PAGE_UP, TARVEX_VT_KEY_PAGE_DOWN,
    TARVEX_VT_KEY_F1 = 101, /* F1..F24 are TARVEX_VT_KEY_F1 + n - 1 */
};

/* Parses program output. Callbacks run on the calling thread. Thread-safe. */
TARVEX_VT_API GhosttyResult tarvex_vt_feed(GhosttyTerminal terminal, const uint8_t *bytes, size_t len);
TARVEX_VT_API GhosttyResult tarvex_vt_resize(GhosttyTerminal terminal, uint16_t cols, uint16_t rows);
/* Colours reported by render states (default fg/bg, cursor, palette). */
TARVEX_VT_API GhosttyResult tarvex_vt_set_colors(GhosttyTerminal terminal, const GhosttyRenderStateColors *colors);
TARVEX_VT_API GhosttyResult tarvex_vt_get_modes(GhosttyTerminal terminal, TarvexVtModes *out);
/* Moves the viewport by delta lines (positive: back into the scrollback); answers the new offset. */
TARVEX_VT_API uint32_t tarvex_vt_scroll_viewport(GhosttyTerminal terminal, int32_t delta);
/* Drops the scrollback and clears the screen, keeping the cursor line. */
TARVEX_VT_API void tarvex_vt_clear(GhosttyTerminal terminal);

/* Input encoding (xterm); the bytes leave through the write-pty callback. */
TARVEX_VT_API void tarvex_vt_key(GhosttyTerminal terminal, uint32_t key, uint32_t mods);
TARVEX_VT_API void tarvex_vt_char(GhosttyTerminal terminal, uint32_t codepoint, uint32_t mods);
/* Pasted text, bracketed when the program asked for it. */
TARVEX_VT_API void tarvex_vt_paste(GhosttyTerminal terminal, const uint8_t *utf8, size_t len);
/* button: 1 left, 2 middle, 3 right, 4/5 wheel up/down; row and col from 0. */
TARVEX_VT_API void tarvex_vt_mouse_button(GhosttyTerminal terminal, int row, int col, int button, bool pressed,
                                          uint32_t mods);
TARVEX_VT_API void tarvex_vt_mouse_move(GhosttyTerminal terminal, int row, int col, uint32_t mods);
TARVEX_VT_API void tarvex_vt_focus(GhosttyTerminal terminal, bool focused);

/* Bulk read of render-state row y; valid until the next update. NULL when out of range. */
TARVEX_VT_API const TarvexVtCell *tarvex_vt_render_row(GhosttyRenderState state, uint16_t y, uint16_t *cols);
/* Code points of a cell (base and combining marks); answers the count, writes at most cap. */
TARVEX_VT_API size_t tarvex_vt_render_cell_text(GhosttyRenderState state, uint16_t y, uint16_t x, uint32_t *out,
                                                size_t cap);
TARVEX_VT_API bool tarvex_vt_render_row_wrapped(GhosttyRenderState state, uint16_t y);
/* The underline colour of a cell's TARVEX_VT_EXTRA_UNDERLINE_MASK slot (a TARVEX_VT_COLOR_* value);
 * false for slot 0, the text colour. */
TARVEX_VT_API bool tarvex_vt_render_underline_color(GhosttyRenderState state, uint16_t slot, uint32_t *color);

#ifdef __cplusplus
}
#endif

#endif
