/* Asks SDL what it makes of the joysticks it finds: one JSON line per device with its name,
 * whether SDL treats it as a game controller, and the mapping SDL made up or knows for it. */
#include <SDL.h>
#include <stdio.h>

int main(void) {
    /* No hidraw in the VM, and no udev daemon: SDL reads the evdev nodes itself. */
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
    if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0) {
        printf("{\"error\": \"SDL_Init: %s\"}\n", SDL_GetError());
        return 2;
    }
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_JoystickNameForIndex(i);
        char* mapping = SDL_GameControllerMappingForDeviceIndex(i);
        printf("{\"name\": \"%s\", \"gamecontroller\": %s, \"mapping\": \"%s\"}\n", name ? name : "",
               SDL_IsGameController(i) ? "true" : "false", mapping ? mapping : "");
        SDL_free(mapping);
    }
    SDL_Quit();
    return 0;
}
