// Input encoding as xterm sends it: keys, characters, paste, mouse and focus reports.
#include "vt_terminal.h"
#include "vt_utf8.h"

#include <algorithm>
#include <string>

namespace {

using tarvex::vt::appendUtf8;

// xterm's modifier parameter: 1 + shift + 2 alt + 4 ctrl.
int modifierParam(uint32_t mods)
{
    // The base of 1 makes m > 1 the test for any held modifier; Shift+Ctrl gives 1 + 1 + 4 = 6.
    return 1 + ((mods & TARVEX_VT_MOD_SHIFT) ? 1 : 0) + ((mods & TARVEX_VT_MOD_ALT) ? 2 : 0)
           + ((mods & TARVEX_VT_MOD_CTRL) ? 4 : 0);
}

// The number of CSI n ~ for F5 and up.
int functionCode(int f)
{
    // Indexed by f - 5, and the codes have gaps: F5 is 15 but F6 is 17, and F12 is 24.
    static const int codes[] = {15, 17, 18, 19, 20, 21, 23, 24, 25, 26, 28, 29, 31, 32, 33, 34, 42, 43, 44, 45};
    return f >= 5 && f <= 24 ? codes[f - 5] : 0;
}

} // namespace

void GhosttyTerminalImpl::key(uint32_t k, uint32_t mods)
{
    const int m = modifierParam(mods);
    const bool alt = mods & TARVEX_VT_MOD_ALT;
    std::string out;
    // A modified key takes the CSI form even in application mode, since ESC O has no room for a
    // parameter: Ctrl+Up is ESC [1;5A in both modes, plain Up is ESC O A or ESC [A.
    auto letter = [&](char final, bool appMode) {
        if (m > 1)
            out = "\x1b[1;" + std::to_string(m) + final;
        else
            out = std::string(appMode ? "\x1bO" : "\x1b[") + final;
    };
    auto tilde = [&](int code) {
        out = "\x1b[" + std::to_string(code) + (m > 1 ? ";" + std::to_string(m) : std::string()) + "~";
    };
    switch (k) {
    case TARVEX_VT_KEY_ENTER: out = std::string(alt ? "\x1b" : "") + (modes.newline ? "\r\n" : "\r"); break;
    // Shift is tested first, so Shift+Alt+Tab sends the same back-tab as Shift+Tab.
    case TARVEX_VT_KEY_TAB: out = (mods & TARVEX_VT_MOD_SHIFT) ? "\x1b[Z" : alt ? "\x1b\t" : "\t"; break;
    case TARVEX_VT_KEY_BACKSPACE:
        out = std::string(alt ? "\x1b" : "") + ((mods & TARVEX_VT_MOD_CTRL) ? "\x08" : "\x7f");
        break;
    case TARVEX_VT_KEY_ESCAPE: out = alt ? "\x1b\x1b" : "\x1b"; break;
    case TARVEX_VT_KEY_UP: letter('A', modes.cursorKeysApp); break;
    case TARVEX_VT_KEY_DOWN: letter('B', modes.cursorKeysApp); break;
    case TARVEX_VT_KEY_RIGHT: letter('C', modes.cursorKeysApp); break;
    case TARVEX_VT_KEY_LEFT: letter('D', modes.cursorKeysApp); break;
    case TARVEX_VT_KEY_HOME: letter('H', modes.cursorKeysApp); break;
    case TARVEX_VT_KEY_END: letter('F', modes.cursorKeysApp); break;
    case TARVEX_VT_KEY_INSERT: tilde(2); break;
    case TARVEX_VT_KEY_DELETE: tilde(3); break;
    case TARVEX_VT_KEY_PAGE_UP: tilde(5); break;
    case TARVEX_VT_KEY_PAGE_DOWN: tilde(6); break;
    default:
        // F1 to F4 end in P to S and use ESC O whatever the cursor key mode; Ctrl+F3 becomes ESC
        // [1;5R.
        if (k >= TARVEX_VT_KEY_F1 && k < TARVEX_VT_KEY_F1 + 4)
            letter(char('P' + (k - TARVEX_VT_KEY_F1)), true);
        else if (k >= TARVEX_VT_KEY_F1 && k < TARVEX_VT_KEY_F1 + 24)
            tilde(functionCode(int(k - TARVEX_VT_KEY_F1) + 1));
        break;
    }
    writeToPty(out);
}

void GhosttyTerminalImpl::character(uint32_t cp, uint32_t mods)
{
    std::string out;
    // Ctrl is folded in before Alt, so Alt acts on the resulting control code. Letters of either
    // case keep their low five bits ('a' and 'A' give 1), '3' to '7' give 0x1B to 0x1F, and a
    // character no branch matches, such as '1', goes on unchanged.
    if (mods & TARVEX_VT_MOD_CTRL) {
        if ((cp >= '@' && cp <= '_') || (cp >= 'a' && cp <= 'z'))
            cp &= 0x1F;
        else if (cp == ' ' || cp == '2')
            cp = 0;
        else if (cp >= '3' && cp <= '7')
            cp = 0x1B + (cp - '3');
        else if (cp == '8' || cp == '?')
            cp = 0x7F;
    }
    if (mods & TARVEX_VT_MOD_ALT) {
        // From 0x80 up the eighth bit can't serve as a meta mark, so ESC is used whatever the
        // mode. Below that, 'a' (0x61) becomes 0xE1, sent as C3 A1.
        if (modes.altSendsEscape || cp >= 0x80)
            out += '\x1b';
        else
            cp |= 0x80; // xterm's eight-bit meta, sent as UTF-8
    }
    appendUtf8(out, cp);
    writeToPty(out);
}

void GhosttyTerminalImpl::paste(const uint8_t *utf8, size_t len)
{
    std::string out;
    // The 12 extra bytes hold the two six-byte bracket markers; neither loop writes more bytes
    // than it reads.
    out.reserve(len + 12);
    if (modes.bracketedPaste) {
        // Nothing pasted may end the bracket or act as a control sequence: ESC and C1 go.
        out += "\x1b[200~";
        for (size_t i = 0; i < len; ++i) {
            const uint8_t b = utf8[i];
            if (b == 0x1B)
                continue;
            if (b == 0xC2 && i + 1 < len && utf8[i + 1] >= 0x80 && utf8[i + 1] <= 0x9F) {
                ++i;
                continue;
            }
            out += char(b);
        }
        out += "\x1b[201~";
    } else {
        // Line ends become the carriage return Enter sends.
        for (size_t i = 0; i < len; ++i) {
            const uint8_t b = utf8[i];
            // Skipping the LF here leaves b as the CR, so a CR LF pair yields one carriage return,
            // not two.
            if (b == '\r' && i + 1 < len && utf8[i + 1] == '\n')
                ++i;
            out += b == '\n' ? '\r' : char(b);
        }
    }
    writeToPty(out);
}

namespace {

struct MouseReport {
    // Button code with modifier and motion bits, before the offset of 32 that all encodings but
    // the SGR ones add.
    int cb;
    bool release;
    int row;
    int col;
};

} // namespace

// Turns the zero-based cell into one-based coordinates. An empty result means the position doesn't
// fit the chosen encoding.
static std::string encodeMouse(GhosttyTerminalImpl &t, const MouseReport &r)
{
    int x = r.col + 1, y = r.row + 1;
    switch (t.modes.mouseEncoding) {
    case GhosttyTerminalImpl::MouseSgrPixels: {
        // Only cells are known here, so the pixel reported is the cell's top left: column 10 at 8
        // pixels wide gives 81. Without a usable size, the cell coordinates go out instead.
        GhosttySizeReportSize size{t.rows, t.cols, 0, 0};
        if (t.onSize && t.onSize(&t, nullptr, &size) && size.cell_width && size.cell_height) {
            x = int(r.col * size.cell_width) + 1;
            y = int(r.row * size.cell_height) + 1;
        }
        [[fallthrough]];
    }
    case GhosttyTerminalImpl::MouseSgr:
        // The final letter tells press from release, so a release still names its button.
        return "\x1b[<" + std::to_string(r.cb) + ";" + std::to_string(x) + ";" + std::to_string(y)
               + (r.release ? "m" : "M");
    case GhosttyTerminalImpl::MouseUrxvt:
        // With no release letter, the low two bits become 3 and the button is lost, while
        // modifiers stay: Ctrl+right, 18, is released as 19, sent as 51.
        return "\x1b[" + std::to_string((r.release ? (r.cb & ~3) | 3 : r.cb) + 32) + ";" + std::to_string(x) + ";"
               + std::to_string(y) + "M";
    case GhosttyTerminalImpl::MouseUtf8: {
        // 2015 + 32 is 2047, the largest value two UTF-8 bytes hold.
        if (x > 2015 || y > 2015)
            return {};
        std::string out = "\x1b[M";
        appendUtf8(out, uint32_t((r.release ? (r.cb & ~3) | 3 : r.cb) + 32));
        appendUtf8(out, uint32_t(x + 32));
        appendUtf8(out, uint32_t(y + 32));
        return out;
    }
    case GhosttyTerminalImpl::MouseX10:
    default: {
        if (x > 223 || y > 223)
            return {}; // beyond what one byte can carry
        std::string out = "\x1b[M";
        out += char((r.release ? (r.cb & ~3) | 3 : r.cb) + 32);
        out += char(x + 32);
        out += char(y + 32);
        return out;
    }
    }
}

namespace {

int mouseModifiers(uint32_t mods)
{
    // These bits lie clear of the two button bits and differ from the weights used for keys.
    return ((mods & TARVEX_VT_MOD_SHIFT) ? 4 : 0) | ((mods & TARVEX_VT_MOD_ALT) ? 8 : 0)
           | ((mods & TARVEX_VT_MOD_CTRL) ? 16 : 0);
}

} // namespace

void GhosttyTerminalImpl::mouseButton(int row, int col, int button, bool pressed, uint32_t mods)
{
    if (modes.mouseTracking == 0 || button < 1 || button > 5)
        return;
    const bool wheel = button >= 4;
    if ((modes.mouseX10 || wheel) && !pressed)
        return;
    // std::clamp needs its lower bound no higher than its upper, so rows and cols must be at least
    // 1.
    row = std::clamp(row, 0, rows - 1);
    col = std::clamp(col, 0, cols - 1);
    // Buttons 1 to 3 become 0 to 2; wheel buttons 4 and 5 become 64 and 65.
    int cb = wheel ? 64 + (button - 4) : button - 1;
    // A wheel turn leaves the held button alone, so scrolling doesn't interrupt a drag.
    if (!wheel)
        mouseHeld = pressed ? button : 0;
    if (!modes.mouseX10)
        cb |= mouseModifiers(mods);
    // Remembered so that mouseMove stays silent until the pointer leaves this cell.
    mouseRow = row;
    mouseCol = col;
    writeToPty(encodeMouse(*this, {cb, !pressed, row, col}));
}

void GhosttyTerminalImpl::mouseMove(int row, int col, uint32_t mods)
{
    // Level 2 reports motion only while a button is held; higher levels report it without one too.
    if (modes.mouseTracking < 2 || (modes.mouseTracking == 2 && !mouseHeld))
        return;
    row = std::clamp(row, 0, rows - 1);
    col = std::clamp(col, 0, cols - 1);
    // Compared after clamping, so moves beyond an edge that land on the same cell send nothing.
    if (row == mouseRow && col == mouseCol)
        return;
    mouseRow = row;
    mouseCol = col;
    // 32 marks motion and 3 stands for no button: a Shift+left drag is 0 + 32 + 4 = 36, a bare
    // move 35.
    const int cb = (mouseHeld ? mouseHeld - 1 : 3) + 32 + mouseModifiers(mods);
    writeToPty(encodeMouse(*this, {cb, false, row, col}));
}

void GhosttyTerminalImpl::focus(bool focused)
{
    if (modes.focusEvents)
        writeToPty(focused ? "\x1b[I" : "\x1b[O");
}
