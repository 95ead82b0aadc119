#pragma once

#include "cell.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dbnative {

class RowWindow;

// Posts one statement's replies on its port. Once a post is refused (the host closed the
// port) or the window was aborted (the connection closes), stopped() says so and the
// engine ends the statement; only a closed port also silences the closing reply.
class ResultWriter {
public:
    ResultWriter(int64_t port, std::shared_ptr<RowWindow> window);

    bool header(const std::vector<Column> &columns, uint64_t affectedRows);
    bool row(std::vector<Cell> cells);
    void error(const std::string &message);
    void cancel();
    void done();

    bool stopped() const { return _stopped || _portClosed; }
    bool headerSent() const { return _headerSent; }

private:
    int64_t _port;
    std::shared_ptr<RowWindow> _window;
    bool _stopped = false;
    bool _portClosed = false;
    bool _finished = false;
    bool _headerSent = false;
};

void freeHeader(db_query_header_t *header);
void freeRow(db_query_row_t *row);

} // namespace dbnative
