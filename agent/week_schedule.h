// Which days get an automatic check, and at which minute.
#pragma once
#include <random>
#include <string>

#include "common/os_info.h"
#include "common/program_context.h"

namespace quelta {

// The random source of the schedule: seeded, then drawn in [0, 1). Tests derive their own.
class Random_Source {
 public:
  virtual ~Random_Source() = default;
  virtual void Seed(double seed) { engine_.seed(static_cast<unsigned>(seed * 1000.0)); }
  virtual double Next() { return std::uniform_real_distribution<double>(0.0, 1.0)(engine_); }

 private:
  std::mt19937 engine_;
};

// Today as "yyyy-mm-dd" from the platform clock.
std::string Today_Text(const Program_Context& ctx);
// Seconds since midnight, from the platform clock.
int Seconds_Since_Midnight(const Program_Context& ctx);
// Day boundaries from a "yyyy-mm-dd" date to another; 0 when either cannot be read.
int Days_Between(const std::string& from, const std::string& to);
// Seed factor of the OS code.
double Os_Seed_Factor(Os_Code os_code);

// What Week_Check_Match decided.
enum class Week_Decision { Nothing, Arm_Today };

// The decision and its bookkeeping in the settings file ([userinfo] week_gibon, week_ins,
// week_ran); the caller arms the check for Arm_Today through One_Time_Random.
Week_Decision Week_Check_Decide(const Program_Context& ctx, Random_Source& random);
// Records today as the last check date and draws the delay in minutes (1..59).
int One_Time_Delay(const Program_Context& ctx, const std::string& day, Os_Code os_code,
                   Random_Source& random);

}  // namespace quelta
