# A private PulseAudio for the tests (sourced by tools/test.sh): a null sink as the speaker and,
# as the microphone, a remapped monitor of a second null sink into which a 440 Hz sine plays.
# Qt does not list ".monitor" sources, so the remap gives it an ordinary capture device.
# Without pulseaudio installed the tests run with no audio device at all, which they also cover.
if command -v pulseaudio >/dev/null 2>&1 && [ -n "${XDG_RUNTIME_DIR:-}" ]; then
  vorn_pa_home="$VORN_TEST_SCRATCH/pulse-home"
  mkdir -m 700 -p "$vorn_pa_home"
  # HOME only for the daemon, so that its cookie and state files stay in the scratch folder.
  HOME="$vorn_pa_home" pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no \
    --disable-shm=yes \
    --load="module-native-protocol-unix auth-anonymous=1" \
    --load="module-null-sink sink_name=vorn_speaker rate=48000" \
    --load="module-null-sink sink_name=vorn_micbus rate=48000 channels=1" \
    --load="module-sine sink=vorn_micbus frequency=440" \
    --load="module-remap-source master=vorn_micbus.monitor source_name=vorn_mic channels=1" \
    >"$VORN_TEST_SCRATCH/pulseaudio.log" 2>&1 &
  vorn_pa_pid=$!
  echo "kill $vorn_pa_pid 2>/dev/null || true" >"$VORN_TEST_SCRATCH/pulseaudio.cleanup"
  export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
  for _ in $(seq 1 50); do
    [ -S "$XDG_RUNTIME_DIR/pulse/native" ] && pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  if pactl info >/dev/null 2>&1; then
    pactl set-default-sink vorn_speaker >/dev/null 2>&1 || true
    pactl set-default-source vorn_mic >/dev/null 2>&1 || true
    echo "== private PulseAudio at $PULSE_SERVER"
  else
    echo "== private PulseAudio did not start; tests run without audio devices"
    cat "$VORN_TEST_SCRATCH/pulseaudio.log" || true
  fi
  unset vorn_pa_home vorn_pa_pid
fi
