/*
 * Reads and sets the volume and mute of this process's own PulseAudio streams. The functions at
 * the end share one connection, made on first use, whose thread turns server events into a map of
 * streams. Getters answer from that map or, with no stream open, from the value last asked for.
 * Setters store the wanted value, push it to the known streams and wait for the server; a stream
 * that turns up later gets the stored value with its first report.
 */
#include "platform/media/pulsevolume.h"

#include <pulse/pulseaudio.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// A connection to the sound server on its own thread (libpulse's threaded main loop). The state of
// our streams is cached from the server's subscription events, so reading it never waits; every
// access to it holds the main loop's lock.
class Pulse
{
public:
    // The first call builds the connection and blocks until the server's streams are listed or
    // connecting fails.
    static Pulse &get()
    {
        static Pulse pulse;
        return pulse;
    }

    // Set last in the constructor: while it is false, setters just store the wanted value and
    // getters return it.
    bool ready = false;

    struct Stream
    {
        pa_cvolume volume{};
        bool muted = false;
    };

    // Not for the loop's own thread: callbacks already run there with the lock held.
    struct Lock
    {
        explicit Lock(pa_threaded_mainloop *l) : loop(l) { pa_threaded_mainloop_lock(loop); }
        ~Lock() { pa_threaded_mainloop_unlock(loop); }
        pa_threaded_mainloop *loop;
    };

    float level()
    {
        if (!ready)
            return wantLevel.value_or(1.0f);
        Lock lock(loop);
        // The loudest channel of the stream with the lowest index counts: channels at 32768 and
        // 65536 give 65536 / 65536 = 1.0.
        if (!ours.empty())
            return float(pa_cvolume_max(&ours.begin()->second.volume)) / float(PA_VOLUME_NORM);
        return wantLevel.value_or(1.0f);
    }

    bool muted()
    {
        if (!ready)
            return wantMute.value_or(false);
        Lock lock(loop);
        if (ours.empty())
            return wantMute.value_or(false);
        // One muted stream is enough to report mute, even while others sound.
        return std::any_of(ours.begin(), ours.end(), [](const auto &s) { return s.second.muted; });
    }

    void setLevel(float value)
    {
        if (!ready) {
            wantLevel = value;
            return;
        }
        Lock lock(loop);
        wantLevel = value;
        // Waiting lets the loop's thread run, which may add or drop streams meanwhile.
        for (uint32_t index : indices()) {
            auto it = ours.find(index);
            if (it != ours.end())
                applyLevel(index, it->second, value);
        }
    }

    void setMuted(bool value)
    {
        if (!ready) {
            wantMute = value;
            return;
        }
        Lock lock(loop);
        wantMute = value;
        for (uint32_t index : indices()) {
            auto it = ours.find(index);
            if (it == ours.end())
                continue;
            // Cached before the wait, during which onEvent may erase the stream and leave the
            // iterator stale.
            it->second.muted = value;
            wait(pa_context_set_sink_input_mute(context, index, value ? 1 : 0, &Pulse::onSuccess, this));
        }
    }

private:
    Pulse()
    {
        ownPid = std::to_string(getpid());
        loop = pa_threaded_mainloop_new();
        if (!loop)
            return;
        pa_proplist *props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "VornArdis");
        context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), "VornArdis", props);
        pa_proplist_free(props);
        if (!context)
            return;
        pa_context_set_state_callback(context, &Pulse::onState, this);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 || pa_threaded_mainloop_start(loop) < 0)
            return;
        running = true;
        Lock lock(loop);
        // The state is read under the lock before each wait, so a change that came earlier is not
        // missed. A failed connection returns with ready still false.
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY)
                break;
            if (!PA_CONTEXT_IS_GOOD(state))
                return;
            pa_threaded_mainloop_wait(loop);
        }
        // Subscribing comes before listing so that a stream opened in between still arrives as an
        // event; one reported twice just refreshes its entry.
        pa_context_set_subscribe_callback(context, &Pulse::onEvent, this);
        wait(pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK_INPUT, &Pulse::onSuccess, this));
        wait(pa_context_get_sink_input_info_list(context, &Pulse::onInfo, this));
        ready = true;
    }

    ~Pulse()
    {
        // The thread has to end before the context is released, or its callbacks could still use
        // it.
        if (running)
            pa_threaded_mainloop_stop(loop);
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop)
            pa_threaded_mainloop_free(loop);
    }

    std::vector<uint32_t> indices() const
    {
        std::vector<uint32_t> out;
        for (const auto &entry : ours)
            out.push_back(entry.first);
        return out;
    }

    // With the lock held: waits until the operation has run its course on the loop's thread.
    void wait(pa_operation *op)
    {
        if (!op)
            return;
        // The wait gives up the lock while it sleeps and may wake for another signal, hence the
        // loop. A lost connection ends it too.
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING && PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
            pa_threaded_mainloop_wait(loop);
        pa_operation_unref(op);
    }

    // Gives all channels the same volume, so a balance between them is lost: 0.5 becomes 0.5 *
    // 65536 = 32768 on each. The stream reference is used only before the wait, which may drop the
    // entry.
    void applyLevel(uint32_t index, Stream &stream, float value)
    {
        const unsigned channels = stream.volume.channels ? stream.volume.channels : 1;
        pa_cvolume volume;
        pa_cvolume_set(&volume, channels, pa_volume_t(std::lround(double(value) * PA_VOLUME_NORM)));
        stream.volume = volume;
        wait(pa_context_set_sink_input_volume(context, index, &volume, &Pulse::onSuccess, this));
    }

    static void onState(pa_context *, void *self)
    {
        pa_threaded_mainloop_signal(static_cast<Pulse *>(self)->loop, 0);
    }

    static void onSuccess(pa_context *, int, void *self)
    {
        pa_threaded_mainloop_signal(static_cast<Pulse *>(self)->loop, 0);
    }

    // On the loop's thread.
    static void onInfo(pa_context *, const pa_sink_input_info *info, int eol, void *data)
    {
        auto *self = static_cast<Pulse *>(data);
        // The end of a list or a failed query carries no stream; it only wakes a waiting caller.
        if (eol || !info) {
            pa_threaded_mainloop_signal(self->loop, 0);
            return;
        }
        const char *pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
        if (!pid || self->ownPid != pid)
            return;
        // Looked up before operator[] inserts the entry. Later reports only refresh the cache, so
        // a level changed in the system's mixer is not overridden.
        const bool fresh = self->ours.find(info->index) == self->ours.end();
        Stream &stream = self->ours[info->index];
        stream.volume = info->volume;
        stream.muted = info->mute != 0;
        // A stream opened after the user chose a level or mute gets them too.
        if (!fresh)
            return;
        if (self->wantLevel) {
            pa_cvolume volume;
            pa_cvolume_set(&volume, info->volume.channels ? info->volume.channels : 1,
                           pa_volume_t(std::lround(double(*self->wantLevel) * PA_VOLUME_NORM)));
            if (!pa_cvolume_equal(&volume, &info->volume)) {
                stream.volume = volume;
                // Waiting here would block the very loop that has to finish the request, so the
                // operation is released at once.
                if (pa_operation *op = pa_context_set_sink_input_volume(self->context, info->index, &volume, nullptr, nullptr))
                    pa_operation_unref(op);
            }
        }
        if (self->wantMute && *self->wantMute != stream.muted) {
            stream.muted = *self->wantMute;
            if (pa_operation *op = pa_context_set_sink_input_mute(self->context, info->index, stream.muted ? 1 : 0, nullptr, nullptr))
                pa_operation_unref(op);
        }
    }

    static void onEvent(pa_context *context, pa_subscription_event_type_t type, uint32_t index, void *data)
    {
        auto *self = static_cast<Pulse *>(data);
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT)
            return;
        if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
            self->ours.erase(index);
            return;
        }
        // An event carries only the index, so for new and changed streams the details are fetched
        // and reach the cache through onInfo.
        if (pa_operation *op = pa_context_get_sink_input_info(context, index, &Pulse::onInfo, self))
            pa_operation_unref(op);
    }

    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    bool running = false;
    std::string ownPid;
    std::map<uint32_t, Stream> ours;
    // What the user chose last; read on the loop's thread under the lock.
    std::optional<float> wantLevel;
    std::optional<bool> wantMute;
};

} // namespace

namespace pulsevolume {

bool available()
{
    return Pulse::get().ready;
}

float level()
{
    return Pulse::get().level();
}

bool muted()
{
    return Pulse::get().muted();
}

void setLevel(float value)
{
    // NaN becomes 1.0 first, as clamping would let it through; then 1.7 gives 1.0 and -0.2 gives
    // 0.0.
    Pulse::get().setLevel(std::clamp(std::isnan(value) ? 1.0f : value, 0.0f, 1.0f));
}

void setMuted(bool value)
{
    Pulse::get().setMuted(value);
}

} // namespace pulsevolume
