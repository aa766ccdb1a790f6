/* A pointer and a keyboard of the compositor's seat, driven from stdin.
 *
 * Both devices live as long as this process, so a client that binds the
 * seat's keyboard or pointer late still gets them, and no key is lost to a
 * keyboard that came and went. One command a line; each is answered "ok"
 * once the compositor has handled it (a roundtrip), or "error: why":
 *
 *   move X Y         pointer to (X, Y) of the output layout
 *   press N          press mouse button N (1 left, 2 middle, 3 right)
 *   release N
 *   key K[+K...]     press the keys in order, release them in reverse
 *                    (xkb keysym names: ctrl+a, Return, Escape, shift+Tab)
 *   type TEXT        types the rest of the line, character by character
 *
 * Usage: wlinput WIDTH HEIGHT (the output layout's size). */

#define _GNU_SOURCE
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <linux/input-event-codes.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

/* The values the virtual keyboard's requests take: 1 names the xkb text keymap format, and key
   states are released 0 and pressed 1, as on the core keyboard. */
enum { KeymapFormatXkbV1 = 1, KeyReleased = 0, KeyPressed = 1 };

static struct wl_display* Display;
static struct wl_seat* Seat;
static struct zwlr_virtual_pointer_manager_v1* PointerManager;
static struct zwp_virtual_keyboard_manager_v1* KeyboardManager;
static struct zwlr_virtual_pointer_v1* Pointer;
static struct zwp_virtual_keyboard_v1* Keyboard;
static struct xkb_keymap* Keymap;
/* Carries the modifiers held so far from one SendKey to the next, so a Shift pressed by one call
   shows in the modifier events of every later key until it is released. */
static struct xkb_state* State;
/* The output layout's size from the command line: Move refuses points outside it and sends it as
   the extent of each absolute motion. */
static uint32_t Width, Height;

static void Global(void* Data, struct wl_registry* Registry, uint32_t Name, const char* Interface, uint32_t Version)
{
    (void)Data;
    (void)Version;
    /* Only the first seat is bound, so both devices join the same seat; a manager offered twice is
       bound again and the later binding replaces the earlier one. */
    if (strcmp(Interface, wl_seat_interface.name) == 0 && !Seat)
        Seat = wl_registry_bind(Registry, Name, &wl_seat_interface, 1);
    else if (strcmp(Interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        PointerManager = wl_registry_bind(Registry, Name, &zwlr_virtual_pointer_manager_v1_interface, 1);
    else if (strcmp(Interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        KeyboardManager = wl_registry_bind(Registry, Name, &zwp_virtual_keyboard_manager_v1_interface, 1);
}

/* Globals that go away are ignored: the devices are made once and kept for the life of the
   process. */
static void GlobalRemove(void* Data, struct wl_registry* Registry, uint32_t Name)
{
    (void)Data;
    (void)Registry;
    (void)Name;
}

static const struct wl_registry_listener RegistryListener = {Global, GlobalRemove};

/* Milliseconds from the monotonic clock, used as the timestamp of every key, button and motion
   event; the result is cut to 32 bits, so it wraps about every 49.7 days. */
static uint32_t Now(void)
{
    struct timespec T;
    clock_gettime(CLOCK_MONOTONIC, &T);
    return (uint32_t)(T.tv_sec * 1000 + T.tv_nsec / 1000000);
}

/* The compositor reads the keymap from a file of its own. */
static int SendKeymap(void)
{
    struct xkb_context* Context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!Context)
        return -1;
    const struct xkb_rule_names Names = {"evdev", "pc105", "us", "", ""};
    Keymap = xkb_keymap_new_from_names(Context, &Names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    /* The compiled keymap holds its own reference to the context, so the context can be released
       at once. */
    xkb_context_unref(Context);
    if (!Keymap)
        return -1;
    /* The state starts with no key down; SendKey feeds it every press and release. */
    State = xkb_state_new(Keymap);
    char* Text = xkb_keymap_get_as_string(Keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    if (!State || !Text)
        return -1;
    /* The size counts the terminating NUL, so the file holds the keymap text as a terminated
       string. */
    const size_t Size = strlen(Text) + 1;
    /* An anonymous memory file whose descriptor goes out with the keymap request; MFD_CLOEXEC
       keeps it out of any child process. */
    const int Fd = memfd_create("wlinput-keymap", MFD_CLOEXEC);
    if (Fd < 0) {
        free(Text);
        return -1;
    }
    size_t Done = 0;
    /* write may store less than asked, so loop until the whole text is in the file; a signal
       interruption is retried, any other failure or a zero-byte write gives up. */
    while (Done < Size) {
        const ssize_t N = write(Fd, Text + Done, Size - Done);
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0) {
            free(Text);
            close(Fd);
            return -1;
        }
        Done += (size_t)N;
    }
    free(Text);
    zwp_virtual_keyboard_v1_keymap(Keyboard, KeymapFormatXkbV1, Fd, (uint32_t)Size);
    /* libwayland duplicates a descriptor when it queues a request that carries one, so this copy
       can be closed right away. */
    close(Fd);
    return 0;
}

/* Sends one key change and the modifier state that follows from it. */
static void SendKey(xkb_keycode_t Code, int Pressed)
{
    /* xkb keycodes are evdev codes plus 8: the protocol gets the evdev code, while the xkb state
       below is updated with the xkb one. */
    zwp_virtual_keyboard_v1_key(Keyboard, Now(), Code - 8, Pressed ? KeyPressed : KeyReleased);
    xkb_state_update_key(State, Code, Pressed ? XKB_KEY_DOWN : XKB_KEY_UP);
    /* The full modifier state is resent after every key, so pressing Shift_L sets the depressed
       Shift bit before the next key arrives, and releasing it clears the bit. */
    zwp_virtual_keyboard_v1_modifiers(Keyboard, xkb_state_serialize_mods(State, XKB_STATE_MODS_DEPRESSED),
                                      xkb_state_serialize_mods(State, XKB_STATE_MODS_LATCHED),
                                      xkb_state_serialize_mods(State, XKB_STATE_MODS_LOCKED),
                                      xkb_state_serialize_layout(State, XKB_STATE_LAYOUT_EFFECTIVE));
}

/* The key that gives Sym on the first layout, and whether it needs Shift. */
static int FindKey(xkb_keysym_t Sym, xkb_keycode_t* Code, int* Shifted)
{
    const xkb_keycode_t Min = xkb_keymap_min_keycode(Keymap), Max = xkb_keymap_max_keycode(Keymap);
    /* Level 0 of all keys is searched before level 1, so an unshifted symbol wins: 'a' is found at
       level 0 of its key, 'A' only at level 1, which sets Shifted. Only layout 0 and levels with
       exactly one symbol are considered. */
    for (xkb_level_index_t Level = 0; Level < 2; ++Level)
        for (xkb_keycode_t K = Min; K <= Max; ++K) {
            const xkb_keysym_t* Syms;
            if (xkb_keymap_key_get_syms_by_level(Keymap, K, 0, Level, &Syms) == 1 && Syms[0] == Sym) {
                *Code = K;
                *Shifted = Level == 1;
                return 0;
            }
        }
    return -1;
}

static xkb_keysym_t SymByName(const char* Name)
{
    /* Three short names give the left-hand modifier keys; any other name goes to xkbcommon, first
       exactly, then ignoring case, so "return" still finds Return. */
    if (strcasecmp(Name, "ctrl") == 0)
        return XKB_KEY_Control_L;
    if (strcasecmp(Name, "shift") == 0)
        return XKB_KEY_Shift_L;
    if (strcasecmp(Name, "alt") == 0)
        return XKB_KEY_Alt_L;
    xkb_keysym_t Sym = xkb_keysym_from_name(Name, XKB_KEYSYM_NO_FLAGS);
    if (Sym == XKB_KEY_NoSymbol)
        Sym = xkb_keysym_from_name(Name, XKB_KEYSYM_CASE_INSENSITIVE);
    return Sym;
}

static const char* Chord(char* Keys)
{
    /* At most eight keys per chord; every name is resolved before any key is sent, so a bad or
       ninth name sends nothing. */
    xkb_keycode_t Codes[8];
    int Count = 0;
    for (char* Name = strtok(Keys, "+"); Name; Name = strtok(NULL, "+")) {
        int Shifted;
        if (Count == 8)
            return "too many keys";
        const xkb_keysym_t Sym = SymByName(Name);
        /* Shifted is filled but not used here: a chord presses exactly the keys it names. */
        if (Sym == XKB_KEY_NoSymbol || FindKey(Sym, &Codes[Count], &Shifted) != 0)
            return "no such key";
        ++Count;
    }
    if (Count == 0)
        return "no key";
    /* Pressed in order, released in reverse: for ctrl+shift+Tab, Ctrl goes down first and comes up
       last. */
    for (int I = 0; I < Count; ++I)
        SendKey(Codes[I], 1);
    for (int I = Count - 1; I >= 0; --I)
        SendKey(Codes[I], 0);
    return NULL;
}

static const char* Type(const char* Text)
{
    xkb_keycode_t Shift;
    int Unused;
    /* Shift_L's key is looked up once and used for every character that needs Shift. */
    if (FindKey(XKB_KEY_Shift_L, &Shift, &Unused) != 0)
        return "no shift key";
    for (const unsigned char* P = (const unsigned char*)Text; *P; ++P) {
        xkb_keycode_t Code;
        int Shifted;
        /* Any byte of 0x80 or above is refused, so non-ASCII UTF-8 text fails at its first byte;
           characters before it have already been typed when the error comes back. */
        if (*P >= 0x80 || FindKey(xkb_utf32_to_keysym(*P), &Code, &Shifted) != 0)
            return "a character not on the us keyboard";
        /* Shift wraps one character only: "Ab" sends Shift down, a down and up, Shift up, then b
           down and up. */
        if (Shifted)
            SendKey(Shift, 1);
        SendKey(Code, 1);
        SendKey(Code, 0);
        if (Shifted)
            SendKey(Shift, 0);
    }
    return NULL;
}

static const char* Button(const char* Arg, int Pressed)
{
    /* Indexed by N - 1, so 1 left, 2 middle, 3 right; atoi gives 0 for text that is no number,
       which is refused like 4. */
    static const uint32_t Buttons[] = {BTN_LEFT, BTN_MIDDLE, BTN_RIGHT};
    const int N = atoi(Arg);
    if (N < 1 || N > 3)
        return "no such button";
    zwlr_virtual_pointer_v1_button(Pointer, Now(), Buttons[N - 1],
                                   Pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    /* frame closes the group of pointer events, so the button or motion counts as one logical
       event. */
    zwlr_virtual_pointer_v1_frame(Pointer);
    return NULL;
}

static const char* Move(const char* Args)
{
    unsigned X, Y;
    /* With WIDTH 1920, X 1919 is accepted and 1920 refused; the point is sent as X out of an
       extent of Width, and likewise for Y. */
    if (sscanf(Args, "%u %u", &X, &Y) != 2 || X >= Width || Y >= Height)
        return "not a point on the output";
    zwlr_virtual_pointer_v1_motion_absolute(Pointer, Now(), X, Y, Width, Height);
    zwlr_virtual_pointer_v1_frame(Pointer);
    return NULL;
}

static const char* Command(char* Line)
{
    /* The command word ends at the first space and the rest of the line, spaces included, is the
       argument, so "type a b" types "a b"; without a space the argument is the empty string at the
       line's end. */
    char* Args = strchr(Line, ' ');
    if (Args)
        *Args++ = '\0';
    else
        Args = Line + strlen(Line);
    if (strcmp(Line, "move") == 0)
        return Move(Args);
    if (strcmp(Line, "press") == 0)
        return Button(Args, 1);
    if (strcmp(Line, "release") == 0)
        return Button(Args, 0);
    if (strcmp(Line, "key") == 0)
        return Chord(Args);
    if (strcmp(Line, "type") == 0)
        return Type(Args);
    return "unknown command";
}

int main(int Argc, char** Argv)
{
    /* atoi gives 0 for a non-number, so a missing or bad size gets the usage text. */
    if (Argc != 3 || (Width = (uint32_t)atoi(Argv[1])) == 0 || (Height = (uint32_t)atoi(Argv[2])) == 0) {
        fprintf(stderr, "usage: wlinput WIDTH HEIGHT\n");
        return 2;
    }
    Display = wl_display_connect(NULL);
    if (!Display) {
        fprintf(stderr, "wlinput: no Wayland display\n");
        return 1;
    }
    struct wl_registry* Registry = wl_display_get_registry(Display);
    wl_registry_add_listener(Registry, &RegistryListener, NULL);
    /* This roundtrip delivers the registry's globals, so Global has run for each of them before
       the check below. */
    wl_display_roundtrip(Display);
    if (!Seat || !PointerManager || !KeyboardManager) {
        fprintf(stderr, "wlinput: the compositor offers no %s\n",
                !Seat ? "seat" : !PointerManager ? "virtual pointer" : "virtual keyboard");
        return 1;
    }
    Pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(PointerManager, Seat);
    Keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(KeyboardManager, Seat);
    if (SendKeymap() != 0) {
        fprintf(stderr, "wlinput: no us keymap\n");
        return 1;
    }
    /* The compositor handles the new devices and the keymap during this roundtrip; a protocol
       error against them makes it fail. */
    if (wl_display_roundtrip(Display) < 0) {
        fprintf(stderr, "wlinput: the compositor refused the devices\n");
        return 1;
    }
    /* "ready" tells whoever drives stdin that commands may be sent; each answer is flushed because
       stdout into a pipe is buffered. */
    printf("ready\n");
    fflush(stdout);

    char* Line = NULL;
    size_t Capacity = 0;
    ssize_t Length;
    while ((Length = getline(&Line, &Capacity, stdin)) >= 0) {
        /* Trailing newlines and carriage returns are stripped, so lines ending in CRLF work too. */
        while (Length > 0 && (Line[Length - 1] == '\n' || Line[Length - 1] == '\r'))
            Line[--Length] = '\0';
        const char* Error = Command(Line);
        /* The roundtrip runs even after a failed command, so whatever it sent before failing has
           been handled when the answer is printed. */
        if (wl_display_roundtrip(Display) < 0) {
            printf("error: the compositor closed the connection\n");
            fflush(stdout);
            return 1;
        }
        if (Error)
            printf("error: %s\n", Error);
        else
            printf("ok\n");
        fflush(stdout);
    }
    free(Line);
    xkb_state_unref(State);
    xkb_keymap_unref(Keymap);
    zwp_virtual_keyboard_v1_destroy(Keyboard);
    zwlr_virtual_pointer_v1_destroy(Pointer);
    /* A last roundtrip sends the destroy requests before the connection closes. */
    wl_display_roundtrip(Display);
    wl_display_disconnect(Display);
    return 0;
}
