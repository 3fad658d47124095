// GameHost.TimeUtil for the scripts: every operation and overload, and the fields as
// writable static members.
#include <atomic>
#include <string>
#include <vector>

#include "binding/Binding.h"
#include "util/TimeUtil.h"
#include "util/UtilBinding.h"

namespace binding {

// A date-time value reaches the scripts as a table with the fields Year, Month, Day,
// Hour, Minute, Second, Millisecond, DayOfWeek (0 = Sunday) and DayOfYear.
template <>
struct Converter<GameHost::DateTime> : detail::ValueConverter<GameHost::DateTime> {
  // The conversion runs one way. Test matches no script value and Get refuses without touching its
  // target or the message, so a bound function can return a DateTime but cannot take one as an
  // argument.
  static std::string Name(lua_State*) { return "DateTime"; }
  static Match Test(lua_State*, int) { return Match::None; }
  static bool Get(lua_State*, int, GameHost::DateTime&, std::string&) { return false; }
  // Leaves one new table on top of the Lua stack. It is a snapshot: a script that changes a field
  // changes its own copy and nothing in the host.
  static void Push(lua_State* L, const GameHost::DateTime& d) {
    const std::pair<const char*, int> fields[] = {
        {"Year", d.year},     {"Month", d.month},         {"Day", d.day},
        {"Hour", d.hour},     {"Minute", d.minute},       {"Second", d.second},
        {"Millisecond", d.millisecond}, {"DayOfWeek", d.dayOfWeek}, {"DayOfYear", d.dayOfYear},
    };
    // The keys are all strings, so the space is reserved in the hash part and none in the array
    // part. Taking the count from the list keeps the two in step when a field is added.
    lua_createtable(L, 0, static_cast<int>(std::size(fields)));
    for (const auto& [name, value] : fields) {
      // Once the value is pushed, the table sits just below it at -2. lua_setfield pops the value,
      // so each round ends with the table on top again.
      lua_pushinteger(L, value);
      lua_setfield(L, -2, name);
    }
  }
};

}  // namespace binding

namespace GameHost {

namespace {

// A field as a writable static member.
template <class T>
auto FieldGetter(std::atomic<T>& field) {
  // The closure holds a reference and stays registered after this function returns, so the field
  // must outlive the Lua state. The static members bound below do.
  return [&field] { return field.load(); };
}
template <class T>
auto FieldSetter(std::atomic<T>& field) {
  // T is deduced from the atomic, so the argument has the field's own type. Load and store are
  // atomic only one by one: adding 1 to a field from a script is a read and then a separate write.
  return [&field](T value) { field.store(value); };
}

}  // namespace

// Functions with one form are bound by address. Names with several argument lists get one lambda
// per list, because a bare address cannot offer them all.
void BindTimeUtil(lua_State* L) {
  using T = TimeUtil;
  binding::Class<TimeUtil>(L, "GameHost.TimeUtil")
      .Constructor<>()
      .StaticFunction("GetTick", &T::GetTick)
      .StaticFunction("InitTick", &T::InitTick)
      .StaticFunction("GetTime", &T::GetTime)
      .StaticFunction("GetMsTime", &T::GetMsTime)
      .StaticFunction("GetServerTick", &T::GetServerTick)
      .StaticFunction("GetServerTime", &T::GetServerTime)
      .StaticFunction("GetServerTimeDesc", [](const std::string& format) { return T::GetServerTimeDesc(format); },
                      [](int32_t time, const std::string& format) { return T::GetServerTimeDesc(time, format); })
      .StaticFunction("GetServerZone", &T::GetServerZone)
      .StaticFunction("GetMsTimeNum2",
                      [] {
                        // Repacks the two results as a vector, keeping their order: index 0 holds
                        // the first, index 1 the second.
                        auto [seconds, milliseconds] = T::GetMsTimeNum2();
                        return std::vector<int32_t>{seconds, milliseconds};
                      })
      .StaticFunction("SetServerTimeShift", &T::SetServerTimeShift)
      .StaticFunction("SetServerZone", &T::SetServerZone)
      .StaticFunction("GetDateTime", [](int32_t time) { return T::GetDateTime(time); },
                      [](int32_t time, int64_t timeZoneOffset) { return T::GetDateTime(time, timeZoneOffset); })
      .StaticFunction(
          "GetTimeDesc", [](const std::string& format) { return T::GetTimeDesc(format); },
          [](int32_t time, const std::string& format) { return T::GetTimeDesc(time, format); },
          [](int32_t time, int64_t timeZoneOffset, const std::string& format) {
            return T::GetTimeDesc(time, timeZoneOffset, format);
          })
      .StaticProperty("startTick", FieldGetter(T::startTick), FieldSetter(T::startTick))
      .StaticProperty("lntpDelta", FieldGetter(T::lntpDelta), FieldSetter(T::lntpDelta))
      .StaticProperty("lntpTimeOffset", FieldGetter(T::lntpTimeOffset), FieldSetter(T::lntpTimeOffset))
      .StaticProperty("lntpTickOffset", FieldGetter(T::lntpTickOffset), FieldSetter(T::lntpTickOffset))
      .StaticProperty("ServerTimeZoneOffset", FieldGetter(T::ServerTimeZoneOffset), FieldSetter(T::ServerTimeZoneOffset))
      .StaticProperty("ServerZone", FieldGetter(T::ServerZone), FieldSetter(T::ServerZone))
      .StaticProperty("LocalTimeZoneOffset", FieldGetter(T::LocalTimeZoneOffset), FieldSetter(T::LocalTimeZoneOffset))
      .StaticProperty("EPOCH_MILLISECONDS", FieldGetter(T::EPOCH_MILLISECONDS), FieldSetter(T::EPOCH_MILLISECONDS));
}

}  // namespace GameHost
