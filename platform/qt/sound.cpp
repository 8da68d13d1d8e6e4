#include "platform/qt/sound.h"

#include <alsa/asoundlib.h>
#include <canberra.h>

namespace {

// The sound library reports a missing device on standard error at every try;
// for this program a missing device only means silence.
void ignore_sound_library_message(const char*, int, const char*, int, const char*, ...) {}

ca_context* sound_context() {
    static ca_context* context = [] {
        snd_lib_error_set_handler(ignore_sound_library_message);
        ca_context* c = nullptr;
        if (ca_context_create(&c) != CA_SUCCESS)
            return static_cast<ca_context*>(nullptr);
        ca_context_change_props(c, CA_PROP_APPLICATION_NAME, "Korvalin", CA_PROP_APPLICATION_ID,
                                "korvalin", nullptr);
        return c;
    }();
    return context;
}

} // namespace

bool play_event_sound(const char* event_id) {
    ca_context* c = sound_context();
    return c && ca_context_play(c, 0, CA_PROP_EVENT_ID, event_id, nullptr) == CA_SUCCESS;
}
