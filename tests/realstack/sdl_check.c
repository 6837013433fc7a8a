/* Asks SDL what it makes of the joysticks it finds.
 *
 * sdl_check: one JSON line per device with its name, whether SDL treats it as a game controller,
 * and the mapping SDL made up or knows for it.
 * sdl_check buttons: opens every game controller and prints {"opened": [names], "sdl": version};
 * then, for every line read from stdin, one JSON line with the A, B, X and Y that SDL's game
 * controller API reports for each of them, so that the checks can hold a button and ask. */
#include <SDL.h>
#include <stdio.h>
#include <string.h>

#define MAX_PADS 8

static const char* JoystickName(SDL_GameController* pad) {
    const char* name = SDL_JoystickName(SDL_GameControllerGetJoystick(pad));
    return name ? name : "";
}

static int Buttons(void) {
    SDL_GameController* pads[MAX_PADS];
    int count = 0;
    for (int i = 0; i < SDL_NumJoysticks() && count < MAX_PADS; ++i) {
        if (!SDL_IsGameController(i)) continue;
        SDL_GameController* pad = SDL_GameControllerOpen(i);
        if (pad) pads[count++] = pad;
    }
    SDL_version v;
    SDL_GetVersion(&v);
    printf("{\"opened\": [");
    for (int i = 0; i < count; ++i) printf("%s\"%s\"", i ? ", " : "", JoystickName(pads[i]));
    printf("], \"sdl\": \"%d.%d.%d\"}\n", v.major, v.minor, v.patch);
    fflush(stdout);

    char line[64];
    while (fgets(line, sizeof line, stdin)) {
        SDL_GameControllerUpdate();
        printf("{\"pads\": {");
        for (int i = 0; i < count; ++i) {
            SDL_GameController* pad = pads[i];
            printf("%s\"%s\": {\"a\": %d, \"b\": %d, \"x\": %d, \"y\": %d}", i ? ", " : "", JoystickName(pad),
                   SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_A),
                   SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_B),
                   SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_X),
                   SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_Y));
        }
        printf("}}\n");
        fflush(stdout);
    }
    for (int i = 0; i < count; ++i) SDL_GameControllerClose(pads[i]);
    return 0;
}

int main(int argc, char** argv) {
    /* No hidraw in the VM, and no udev daemon: SDL reads the evdev nodes itself. */
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
    if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0) {
        printf("{\"error\": \"SDL_Init: %s\"}\n", SDL_GetError());
        return 2;
    }
    int status = 0;
    if (argc > 1 && strcmp(argv[1], "buttons") == 0) {
        status = Buttons();
    } else {
        const int count = SDL_NumJoysticks();
        for (int i = 0; i < count; ++i) {
            const char* name = SDL_JoystickNameForIndex(i);
            char* mapping = SDL_GameControllerMappingForDeviceIndex(i);
            printf("{\"name\": \"%s\", \"gamecontroller\": %s, \"mapping\": \"%s\"}\n", name ? name : "",
                   SDL_IsGameController(i) ? "true" : "false", mapping ? mapping : "");
            SDL_free(mapping);
        }
    }
    SDL_Quit();
    return status;
}
