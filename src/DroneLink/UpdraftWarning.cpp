/*
 * Decides on each call whether to warn of an updraft and plays a voice clip when the warning
 * begins. Two situations raise it above a height of 3: hovering with low motor output while
 * accelerating upwards, and falling soon after a landing was reported in the air. The state
 * carries the motor average from the servo output handler and the times that link one call to the
 * next.
 */
#include "DroneLink/UpdraftWarning.h"

#include <cmath>

#include "DroneLink/Drone.h"
#include "DroneLink/DroneLinkServices.h"
#include "DroneLink/VehicleState.h"
#include "Foundation/TextParsing.h"
#include "Platform/AudioMixer.h"

namespace {

const i64 MotorAverageFreshness = 2500000;
const i64 FallAfterAirborne = 7000000;
const i64 LandingReportWindow = 7000000;
const i64 SoundPeriod = 3000000;

// The time of the last "Landing detected" that no later "Takeoff detected"
// cancels; 0 when there is none.
i64 lastStandingLandingReport(const StatusTextRing* ring) {
  i64 landing = 0;
  // Runs from oldest to newest so that later reports override earlier ones; the u8 index wraps
  // with the ring.
  for (u8 i = ring->tail; i != ring->head; ++i) {
    const StatusTextEntry& entry = ring->entries[i];
    if (startsWith(entry.text, 0, entry.length, "Landing detected")) landing = entry.time;
    else if (startsWith(entry.text, 0, entry.length, "Takeoff detected")) landing = 0;
  }
  return landing;
}

}  // namespace

void checkUpdraftWarning(UpdraftWarningState* state, i64 now, u16 motorThreshold, AudioMixer* sound,
                         const VoiceClip* voiceClips, const VehicleState* v, ElevationMapLoader* elevationMaps) {
  u32 wasWarning = state->warningFlag;
  state->warningFlag = 0;
  if (getHeightAboveGround(v, elevationMaps).height > 3.0) {
    f32 acceleration = estimateVerticalAcceleration(v->climbRates, v->climbRateTimes, now);
    if (v->modeClass >= FlightModeFlying) {
      state->lastInAirTime = now;
      bool motorsLow = state->averageTime != 0 && now - state->averageTime < MotorAverageFreshness &&
                       state->averageMotorOutput < motorThreshold;
      // Compares squares, 2.25 being 1.5 squared: 1.2 east and 0.8 north give 2.08 and count as
      // hovering.
      bool hovering = v->eastVelocity * v->eastVelocity + v->northVelocity * v->northVelocity < 2.25;
      if (motorsLow && hovering && acceleration > 0) {
        state->warningFlag = 1;
        state->lastWarningTime = now;
      }
    }
    // Stands outside the flying test because a landing report can end the flying class while the
    // vehicle is still up; lastInAirTime bridges that gap.
    if (acceleration < -1.0f && v->climbRate < -1.0 && state->lastInAirTime != 0 &&
        now - state->lastInAirTime < FallAfterAirborne) {
      i64 landing = lastStandingLandingReport(&v->statusTexts);
      if (landing != 0 && now - landing < LandingReportWindow) {
        state->warningFlag = 1;
        state->lastWarningTime = now;
      }
    }
  }
  // Sounds only when the warning begins, and a flickering one stays silent until SoundPeriod has
  // passed.
  if (state->warningFlag && !wasWarning &&
      (state->lastSoundTime == 0 || now - state->lastSoundTime > SoundPeriod)) {
    if (voiceClips) queueVoiceClip(sound, &voiceClips[VoiceClipUpdraftThrottleUp]);
    state->lastSoundTime = now;
  }
}
