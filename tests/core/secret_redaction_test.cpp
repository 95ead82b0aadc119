/*
 * Checks that redactSecrets replaces secrets in typed command lines and leaves other words as they
 * were.
 */
#include "core/secret_redaction.h"

#include <gtest/gtest.h>

TEST(SecretRedactionTest, CommandLineSecretsAreHidden)
{
    // What -p means depends on the program: mysql hides only a value glued to it, sshpass hides
    // the next word, and ssh keeps it.
    const struct {
        const char *typed;
        const char *kept;
    } cases[] = {
        {"export TOKEN=abc", "export TOKEN=[redacted]"},
        {"PGPASSWORD=x psql", "PGPASSWORD=[redacted] psql"},
        {"curl -H 'api-key: k1' x", "curl -H 'api-key=[redacted] x"},
        {"mysql -uroot -pS3cret db", "mysql -uroot -p[redacted] db"},
        {"mysqldump -h h -pS3cret db", "mysqldump -h h -p[redacted] db"},
        {"mysql -u root -p db", "mysql -u root -p db"},
        {"ssh -p2222 host", "ssh -p2222 host"},
        {"sshpass -p hunter2 ssh h", "sshpass -p [redacted] ssh h"},
        {"ls -la", "ls -la"},
    };
    for (const auto &example : cases)
        EXPECT_EQ(redactSecrets(QString::fromUtf8(example.typed)), QString::fromUtf8(example.kept)) << example.typed;
}
