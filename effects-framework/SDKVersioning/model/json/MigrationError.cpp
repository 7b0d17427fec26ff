/*
 * Defines the exception's constructor and destructor, and also the one out-of-line destructor of
 * the IJsonMigration interface.
 */
#include "effects-framework/SDKVersioning/model/json/MigrationError.h"

#include "effects-framework/SDKVersioning/model/json/IJsonMigration.h"

namespace plimo::versioning {

MigrationError::MigrationError(const std::string& message) : std::runtime_error(message) {}
MigrationError::~MigrationError() = default;

IJsonMigration::~IJsonMigration() = default;

}  // namespace plimo::versioning
