// Real input for the Wayland tests: a virtual pointer and a virtual keyboard
// on the compositor's seat, as a user's devices reach it, and the
// compositor's activation tokens, as a launcher asks for them. One command a
// line on standard input; each answered with one line ("ok", a token, or
// "error ...") once the compositor has taken it:
//   move X Y          the pointer to (X, Y) of the output
//   click BUTTON [N]  N clicks (left, middle, right)
//   press BUTTON / release BUTTON
//   key COMBO         e.g. F5, ctrl+r, alt+Left, ctrl+plus, Return
//   type TEXT         the rest of the line, one key at a time
//   token             a new activation token
// The output's size comes from the arguments: wayland_input WIDTH HEIGHT.

#define _GNU_SOURCE
#include "virtual-keyboard-client-protocol.h"
#include "virtual-pointer-client-protocol.h"
#include "xdg-activation-v1-client-protocol.h"

#include <linux/input-event-codes.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

// The one state that each command works on. The globals are bound in on_global; pointer and
// keyboard are made from them in main, and keymap is set before the first command runs, because
// key lookups read it.
struct input {
  struct wl_display *display;
  struct wl_seat *seat;
  struct zwlr_virtual_pointer_manager_v1 *pointers;
  struct zwp_virtual_keyboard_manager_v1 *keyboards;
  struct xdg_activation_v1 *activation;
  struct zwlr_virtual_pointer_v1 *pointer;
  struct zwp_virtual_keyboard_v1 *keyboard;
  struct xkb_keymap *keymap;
  // The mask of modifiers now held, as last sent to the compositor; key_event alone changes it.
  uint32_t modifiers;
  unsigned width, height;
};

// Runs once for each global during main's first roundtrip. Binding version 1 works whatever
// version is advertised, so that number is ignored. The first seat is kept if there are several;
// an interface not offered leaves its field null for main or run to test.
static void on_global(void *data, struct wl_registry *registry, uint32_t name,
                      const char *interface, uint32_t version) {
  struct input *in = data;
  (void)version;
  if (strcmp(interface, wl_seat_interface.name) == 0 && !in->seat) {
    in->seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
  } else if (strcmp(interface,
                    zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
    in->pointers = wl_registry_bind(
        registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
  } else if (strcmp(interface,
                    zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
    in->keyboards = wl_registry_bind(
        registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
  } else if (strcmp(interface, xdg_activation_v1_interface.name) == 0) {
    in->activation =
        wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1);
  }
}

static void on_global_remove(void *data, struct wl_registry *registry,
                             uint32_t name) {
  (void)data, (void)registry, (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global,
                                                              on_global_remove};

// Milliseconds cut to the protocol's 32 bits, so the value wraps after about 49 days. Only
// differences between stamps carry meaning.
static uint32_t now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint32_t)(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

// The US layout, as the compositor's own keyboard would have it.
static bool upload_keymap(struct input *in) {
  struct xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  struct xkb_rule_names names = {.rules = "evdev", .layout = "us"};
  in->keymap =
      xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  xkb_context_unref(context);
  if (!in->keymap) {
    return false;
  }
  char *text = xkb_keymap_get_as_string(in->keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
  // The terminating NUL is counted, as the receiver maps the file and reads the keymap as a C
  // string.
  const size_t size = strlen(text) + 1;
  const int fd = memfd_create("keymap", MFD_CLOEXEC);
  const bool written = fd >= 0 && write(fd, text, size) == (ssize_t)size;
  free(text);
  if (written) {
    zwp_virtual_keyboard_v1_keymap(in->keyboard, XKB_KEYMAP_FORMAT_TEXT_V1, fd,
                                   size);
  }
  // The request has already duplicated the descriptor while it was queued, so this copy can be
  // closed before anything is flushed.
  if (fd >= 0) {
    close(fd);
  }
  return written;
}

// The evdev code of the key that gives `sym`, and whether Shift is needed;
// 0 where the layout has no such key.
static uint32_t key_for(struct input *in, xkb_keysym_t sym, bool *shift) {
  const xkb_keycode_t min = xkb_keymap_min_keycode(in->keymap);
  const xkb_keycode_t max = xkb_keymap_max_keycode(in->keymap);
  // All keys are tried at the plain level before any at the Shift level, so a symbol reachable
  // both ways is typed without Shift. "a" is found at level 0, "A" at level 1 on the same key.
  for (xkb_level_index_t level = 0; level < 2; ++level) {
    for (xkb_keycode_t code = min; code <= max; ++code) {
      const xkb_keysym_t *syms = NULL;
      const int n =
          xkb_keymap_key_get_syms_by_level(in->keymap, code, 0, level, &syms);
      for (int i = 0; i < n; ++i) {
        if (syms[i] == sym) {
          *shift = level == 1;
          // XKB keycodes are the evdev codes plus 8: the A key is 38 in the keymap and 30 on the
          // wire.
          return code - 8;
        }
      }
    }
  }
  return 0;
}

// The compositor keeps no modifier state for a virtual keyboard: the
// client tells it which are held.
static uint32_t modifier_mask(struct input *in, uint32_t code) {
  const char *name = code == KEY_LEFTCTRL    ? XKB_MOD_NAME_CTRL
                     : code == KEY_LEFTALT   ? XKB_MOD_NAME_ALT
                     : code == KEY_LEFTSHIFT ? XKB_MOD_NAME_SHIFT
                                             : NULL;
  // The bit comes from the keymap that was uploaded, so both sides number modifiers alike: Control
  // at index 2 gives mask 4. Any key but the three left-hand modifiers gives 0.
  const xkb_mod_index_t index =
      name ? xkb_keymap_mod_get_index(in->keymap, name) : XKB_MOD_INVALID;
  return index == XKB_MOD_INVALID ? 0 : 1u << index;
}

// Sends one press or release, then the new mask if the key is a modifier. For ctrl+r the mask is
// set before R goes down and cleared after R is up. The roundtrip returns once the compositor has
// handled the requests.
static void key_event(struct input *in, uint32_t code, bool down) {
  zwp_virtual_keyboard_v1_key(in->keyboard, now_ms(), code,
                              down ? WL_KEYBOARD_KEY_STATE_PRESSED
                                   : WL_KEYBOARD_KEY_STATE_RELEASED);
  const uint32_t mask = modifier_mask(in, code);
  if (mask != 0) {
    in->modifiers = down ? in->modifiers | mask : in->modifiers & ~mask;
    zwp_virtual_keyboard_v1_modifiers(in->keyboard, in->modifiers, 0, 0, 0);
  }
  wl_display_roundtrip(in->display);
}

// Modifiers held as a user holds them: pressed before the key, released
// after it.
static bool press_combo(struct input *in, char *combo) {
  uint32_t held[4];
  int count = 0;
  bool shift = false;
  char *name = combo;
  // A "+" that ends the text is not taken as a separator. Stopping at three named modifiers leaves
  // the fourth place in held for the Shift that the key itself may need.
  for (char *plus; (plus = strchr(name, '+')) && plus[1] != '\0' && count < 3;
       name = plus + 1) {
    *plus = '\0';
    const uint32_t code = strcmp(name, "ctrl") == 0    ? KEY_LEFTCTRL
                          : strcmp(name, "alt") == 0   ? KEY_LEFTALT
                          : strcmp(name, "shift") == 0 ? KEY_LEFTSHIFT
                                                       : 0;
    if (code == 0) {
      return false;
    }
    held[count++] = code;
  }
  const xkb_keysym_t sym = xkb_keysym_from_name(name, XKB_KEYSYM_NO_FLAGS);
  const uint32_t code = sym == XKB_KEY_NoSymbol ? 0 : key_for(in, sym, &shift);
  if (code == 0) {
    return false;
  }
  // In ctrl+plus the symbol is on the Shift level of its key, so Shift is held too, though the
  // command does not name it.
  if (shift) {
    held[count++] = KEY_LEFTSHIFT;
  }
  for (int i = 0; i < count; ++i) {
    key_event(in, held[i], true);
  }
  key_event(in, code, true);
  key_event(in, code, false);
  for (int i = count - 1; i >= 0; --i) {
    key_event(in, held[i], false);
  }
  return true;
}

// Looks up each byte as a character of its own, so the text is meant to be ASCII. Unlike
// press_combo it sends as it goes: when a character has no key, those before it have already been
// typed.
static bool type_text(struct input *in, const char *text) {
  for (const char *c = text; *c != '\0'; ++c) {
    const xkb_keysym_t sym = xkb_utf32_to_keysym((unsigned char)*c);
    bool shift = false;
    const uint32_t code = key_for(in, sym, &shift);
    if (code == 0) {
      return false;
    }
    if (shift) {
      key_event(in, KEY_LEFTSHIFT, true);
    }
    key_event(in, code, true);
    key_event(in, code, false);
    if (shift) {
      key_event(in, KEY_LEFTSHIFT, false);
    }
  }
  return true;
}

static uint32_t button_code(const char *name) {
  return strcmp(name, "left") == 0     ? BTN_LEFT
         : strcmp(name, "middle") == 0 ? BTN_MIDDLE
         : strcmp(name, "right") == 0  ? BTN_RIGHT
                                       : 0;
}

static void button(struct input *in, uint32_t code, bool down) {
  zwlr_virtual_pointer_v1_button(in->pointer, now_ms(), code,
                                 down ? WL_POINTER_BUTTON_STATE_PRESSED
                                      : WL_POINTER_BUTTON_STATE_RELEASED);
  // The frame marks the end of one group of pointer events; receivers may hold the button back
  // until it comes.
  zwlr_virtual_pointer_v1_frame(in->pointer);
  wl_display_roundtrip(in->display);
}

static void on_token(void *data, struct xdg_activation_token_v1 *token,
                     const char *name) {
  (void)token;
  *(char **)data = strdup(name);
}

static const struct xdg_activation_token_v1_listener token_listener = {
    on_token};

static void print_token(struct input *in) {
  char *name = NULL;
  struct xdg_activation_token_v1 *token =
      xdg_activation_v1_get_activation_token(in->activation);
  // The listener is in place before the commit and writes to the local name. The loop dispatches
  // events until the token arrives or the connection fails, and the token object is destroyed
  // before name goes out of scope.
  xdg_activation_token_v1_add_listener(token, &token_listener, &name);
  xdg_activation_token_v1_commit(token);
  while (!name && wl_display_dispatch(in->display) >= 0) {
  }
  xdg_activation_token_v1_destroy(token);
  printf("%s\n", name ? name : "error no token");
  free(name);
}

// Cuts line at its first space and answers on success; on false main writes the error, which
// therefore repeats only the command word. A command without its argument ends in the last branch.
static bool run(struct input *in, char *line) {
  char *rest = strchr(line, ' ');
  if (rest) {
    *rest++ = '\0';
  }
  if (strcmp(line, "move") == 0 && rest) {
    unsigned x = 0, y = 0;
    if (sscanf(rest, "%u %u", &x, &y) != 2) {
      return false;
    }
    // The position is given relative to the extents: with a width of 800, x 400 is the middle of
    // the output.
    zwlr_virtual_pointer_v1_motion_absolute(in->pointer, now_ms(), x, y,
                                            in->width, in->height);
    zwlr_virtual_pointer_v1_frame(in->pointer);
    wl_display_roundtrip(in->display);
  } else if ((strcmp(line, "click") == 0 || strcmp(line, "press") == 0 ||
              strcmp(line, "release") == 0) &&
             rest) {
    char name[16] = "";
    int times = 1;
    // At most 15 characters fit name beside its NUL. Without a number times stays 1. "click left
    // 2" sends press, release, press, release.
    sscanf(rest, "%15s %d", name, &times);
    const uint32_t code = button_code(name);
    if (code == 0) {
      return false;
    }
    for (int i = 0; i < times; ++i) {
      if (strcmp(line, "release") != 0) {
        button(in, code, true);
      }
      if (strcmp(line, "press") != 0) {
        button(in, code, false);
      }
    }
  } else if (strcmp(line, "key") == 0 && rest) {
    if (!press_combo(in, rest)) {
      return false;
    }
  } else if (strcmp(line, "type") == 0 && rest) {
    if (!type_text(in, rest)) {
      return false;
    }
  } else if (strcmp(line, "token") == 0 && in->activation) {
    print_token(in);
    // print_token has written the answer itself; going on would add a second line, "ok".
    return true;
  } else {
    return false;
  }
  printf("ok\n");
  return true;
}

int main(int argc, char **argv) {
  struct input in = {0};
  if (argc != 3) {
    fprintf(stderr, "usage: wayland_input WIDTH HEIGHT\n");
    return 2;
  }
  in.width = (unsigned)atoi(argv[1]);
  in.height = (unsigned)atoi(argv[2]);
  in.display = wl_display_connect(NULL);
  if (!in.display) {
    fprintf(stderr, "wayland_input: no Wayland display\n");
    return 1;
  }
  struct wl_registry *registry = wl_display_get_registry(in.display);
  wl_registry_add_listener(registry, &registry_listener, &in);
  // After this roundtrip on_global has seen every global present at the start. Activation is not
  // required below, since only the token command uses it.
  wl_display_roundtrip(in.display);
  if (!in.seat || !in.pointers || !in.keyboards) {
    fprintf(stderr, "wayland_input: the compositor has no virtual input\n");
    return 1;
  }
  in.pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(
      in.pointers, in.seat);
  in.keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(
      in.keyboards, in.seat);
  // The protocol refuses key events from a keyboard without a keymap, so this comes before any
  // command is read.
  if (!upload_keymap(&in)) {
    fprintf(stderr, "wayland_input: no keymap\n");
    return 1;
  }
  wl_display_roundtrip(in.display);
  // Into a pipe stdout would be fully buffered, and a caller waiting for each answer would get
  // none until the buffer filled.
  setvbuf(stdout, NULL, _IOLBF, 0);
  printf("ready\n");
  char line[4096];
  while (fgets(line, sizeof line, stdin)) {
    line[strcspn(line, "\n")] = '\0';
    if (!run(&in, line)) {
      printf("error %s\n", line);
    }
    // Errors on the connection are permanent, so the program ends here and takes no further
    // commands.
    if (wl_display_get_error(in.display)) {
      fprintf(stderr, "wayland_input: protocol error\n");
      return 1;
    }
  }
  return 0;
}
