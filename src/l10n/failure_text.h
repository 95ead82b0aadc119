#pragma once

#include <QString>
#include <exception>

// What a screen shows for a caught failure: the catalogue's text for a cloud that
// cannot be reached or did not answer in time (the transport's own words, such as
// "Connection refused", stay in the report), otherwise the failure's message
// without a leading "Exception: ".
QString failureText(const std::exception &error);
