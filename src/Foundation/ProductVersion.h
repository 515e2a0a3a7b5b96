#pragma once
// The system's version as it shows it and as the simulated autopilot reports it.
inline constexpr char ProductVersionText[] = "3.8.1";
