// The generator's encodings of the project's schema files, imports before their users.
#pragma once

struct ProjectEncoding {
  const char* name;
  const char* data;
  int size;
};

extern const ProjectEncoding kProjectEncodings[];
extern const int kProjectEncodingCount;
