/*
 * Turns merged records into pretty-printed JSON held wholly in memory, one object per record in
 * the order given; an empty list gives an empty array.
 */
#include "profiler/TraceWriter.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

namespace traceprofiler {

std::string writeTrace(const std::vector<ProfileRecord>& records) {
  constexpr double kMicrosecondsPerSecond = 1000000.0;
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);  // 4 blanks, 324 decimals
  writer.StartArray();
  for (const ProfileRecord& record : records) {
    writer.StartObject();
    writer.Key("name");
    // The length is passed along, so a name containing a zero byte is not cut short there.
    writer.String(record.name.data(), static_cast<rapidjson::SizeType>(record.name.size()));
    writer.Key("cat");
    writer.String("");
    writer.Key("ph");
    writer.String("X");
    writer.Key("ts");
    writer.Double(record.start * kMicrosecondsPerSecond);
    writer.Key("dur");
    // Records hold seconds and the trace microseconds: start 0 and end 0.0025 give a duration of
    // 2500.
    writer.Double((record.end - record.start) * kMicrosecondsPerSecond);
    writer.Key("pid");
    writer.Int(0);
    writer.Key("tid");
    writer.Int(record.thread);
    writer.EndObject();
  }
  writer.EndArray();
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace traceprofiler
