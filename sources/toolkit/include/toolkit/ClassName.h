#pragma once

#include <string>
#include <typeinfo>

namespace Toolkit {

// The class name of an object's dynamic type, without its namespaces (a
// thread's name, a job named in the log).
std::string ClassName(const std::type_info& type);

}  // namespace Toolkit
