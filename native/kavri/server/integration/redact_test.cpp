#include "kavri/server/integration/redact.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavri::server::integration {
namespace {

struct SecretCase {
  std::string name;
  std::string input;
  std::string output;  // equal to the input for a text that only looks like a secret
};

const std::string kCertificate = R"(-----BEGIN CERTIFICATE-----
MIIBjzCCATWgAwIBAgIUaturCyiQf0noZ20i3raSOlbg6HswCgYIKoZIzj0EAwIw
HTEbMBkGA1UEAwwSYnVpbGQuZXhhbXBsZS50ZXN0MB4XDTI2MTIxNjIzMjM1M1oX
DTI3MTIxNjIzMjM1M1owHTEbMBkGA1UEAwwSYnVpbGQuZXhhbXBsZS50ZXN0MFkw
EwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEH06GHR1cra9YcL33gBblgSz4P++cqVR3
gtaBb0ol3fupDeW4BrI0YI/Tz6sn58Vdw92YPdZm0MwUfYeUrghHzqNTMFEwHQYD
VR0OBBYEFAnPVP46Dpf5Vv/pLH/0p5rno9sFMB8GA1UdIwQYMBaAFAnPVP46Dpf5
Vv/pLH/0p5rno9sFMA8GA1UdEwEB/wQFMAMBAf8wCgYIKoZIzj0EAwIDSAAwRQIg
ClHk/5FydFAqlENCACauIlHnzd8Pb5rwSwqwIrlaZkcCIQDKyqcLYNWNZzQI+Axw
GVeSXtr00fqLJGPQHcGXlD1xtA==
-----END CERTIFICATE-----)";

// Realistic secrets and texts that only look like them, as agents and tools print them.
std::vector<SecretCase> secret_cases() {
  const std::string account_key = std::string(account_key_prefix()) + "Q3vLx9T2mWp8Zr4K";
  return {
      {"token in a clone url", "git clone https://oauth2:glpat-aB3dE5fG7hJ9kL1mN2pQ@gitlab.com/g/r.git",
       "git clone https://***@gitlab.com/g/r.git"},
      {"password in a database url", "postgres://app:hunter2@db.internal:5432/prod", "postgres://***@db.internal:5432/prod"},
      {"authorization header", R"(curl -H "Authorization: Bearer ghp_16C7e42F292c6912E7710c838347Ae178B4a")",
       R"(curl -H "Authorization: ***")"},
      {"api key in an export",
       "export ANTHROPIC_API_KEY=sk-ant-api03-xY7kQ2mN8pL4vR6tW1zB3cD5fG7hJ9kL0mN2pQ4rS6tU8vW0xY2zA4bC6dE8fG0hI2jK4lM6nO8p",
       "export ANTHROPIC_API_KEY=sk-***"},
      {"access key id", "aws_access_key_id = AKIAIOSFODNN7EXAMPLE", "aws_access_key_id = ***"},
      {"json web token",
       "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6IkpvaG4gRG9lIiwiaWF0IjoxNTE2MjM5MDIyfQ."
       "SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c",
       "***"},
      {"password attached to -p", "mysql -u root -pS3cretPass shop", "mysql -u root -p*** shop"},
      {"redis password", "redis-cli -a Zq8wLm3pRt shop", "redis-cli -a *** shop"},
      {"password named in prose", "the password is Abcd1234xyz", "the password is ***"},
      {"openssh private key", R"(-----BEGIN OPENSSH PRIVATE KEY-----
b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW
QyNTUxOQAAACAfJpjCCVZYDObZR0Rs0lLBAXUxmZn4j3Bj0WvYeTvTKAAAAJB5RDC2eUQw
dTGZmfiPcGPRa9h5O9MoAAAAB3Jvb3RAdm0BAgMEBQY=
-----END OPENSSH PRIVATE KEY-----)",
       "-----BEGIN OPENSSH PRIVATE KEY----- *** -----END PRIVATE KEY-----"},
      {"rsa private key after prose", "key:\n-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEAu1SU1LfVLPHCozMxH2Mo\n-----END RSA PRIVATE KEY-----\ndone",
       "key:\n-----BEGIN RSA PRIVATE KEY----- *** -----END PRIVATE KEY-----\ndone"},
      {"certificate", kCertificate, kCertificate},
      {"account service key", "KAVRI_KEY=" + account_key, "KAVRI_KEY=" + std::string(account_key_prefix()) + "***"},
      {"slack bot token in prose", "posting with xoxb-1234567890-abcdefghij now", "posting with xoxb-*** now"},
      {"uuid after id=", "GET /items?id=3f2b8c4e-9a1d-4e5f-8b7c-0d1e2f3a4b5c", "GET /items?id=3f2b8c4e-9a1d-4e5f-8b7c-0d1e2f3a4b5c"},
      {"bearer variable", "Bearer $TOKEN", "Bearer $TOKEN"},
      {"placeholder key", "api_key=<your key>", "api_key=<your key>"},
      {"environment lookup", "password: process.env.DB_PASS", "password: process.env.DB_PASS"},
      {"token count", "MAX_TOKENS=4096", "MAX_TOKENS=4096"},
      {"commit id in prose", "Reverted 9fceb02d0ae598e95dc970b74767f19372d61af8 because the build broke",
       "Reverted 9fceb02d0ae598e95dc970b74767f19372d61af8 because the build broke"},
      {"key file path", "/home/u/.ssh/id_ed25519", "/home/u/.ssh/id_ed25519"},
      {"url with a port", "https://example.com:8443/x", "https://example.com:8443/x"},
      {"keyboard setting", "keyboardLayout=dvorak", "keyboardLayout=dvorak"},
  };
}

TEST(RedactSecrets, MasksRealisticSecretsAndKeepsLookAlikes) {
  for (const SecretCase& c : secret_cases()) EXPECT_EQ(redact_secrets(c.input), c.output) << c.name;
}

TEST(RedactSecrets, OwnOutputComesBackUnchanged) {
  for (const SecretCase& c : secret_cases()) {
    const std::string once = redact_secrets(c.input);
    EXPECT_EQ(redact_secrets(once), once) << c.name;
  }
  EXPECT_EQ(redact_secrets(""), "");
  EXPECT_EQ(redact_secrets("***"), "***");
}

// Narrower rules of the scans, each with the case on both sides of its line.
TEST(RedactSecrets, RuleBoundaries) {
  const std::vector<SecretCase> cases{
      {"short user alone in a url", "https://bob@example.com/x", "https://bob@example.com/x"},
      {"bare long user part", "https://abcdefghijkl1234@example.com", "https://***@example.com"},
      {"url cut inside a password", "see https://admin:s3cr", "see https://***"},
      {"header value placeholder", "Authorization: Bearer <token>", "Authorization: Bearer <token>"},
      {"short lower-case word after bearer", "the bearer token rotates", "the bearer token rotates"},
      {"key and plain word with colon", "key: value", "key: value"},
      {"key and plain word with equals", "key=value", "key=***"},
      {"hex digest after any key", "sha=0123456789abcdef0123456789abcdef", "sha=***"},
      {"letters only beyond hex", "name=abcdefghijklmnopqrstuvwxyzabcdefgh", "name=abcdefghijklmnopqrstuvwxyzabcdefgh"},
      {"value followed by <", "token=abc<br>", "token=abc<br>"},
      {"mysql -p and a database name", "mysql -p shop", "mysql -p shop"},
      {"quoted password attached to -p", "mysql -u root -p'S3cret pass' shop", "mysql -u root -p'***' shop"},
      {"registry login", "docker login -u me -p Hk29fjs8 registry.io", "docker login -u me -p *** registry.io"},
      {"sshpass", "sshpass -p Hk29fjs8 ssh host", "sshpass -p *** ssh host"},
      {"-p without a client", "ls -p Hk29fjs8", "ls -p Hk29fjs8"},
      {"user and password flag", "curl -u admin:Hk29fjs8 http://x", "curl -u *** http://x"},
      {"secret long flag", "tool --api-token Hk29fjs8abc run", "tool --api-token *** run"},
      {"identifier named in prose", "the token is GITHUB_TOKEN here", "the token is GITHUB_TOKEN here"},
      {"short value in prose", "the password is ab12", "the password is ab12"},
      {"long mixed run", "got Zx9Qw8Er7Ty6Ui5Op4As3Df2Gh1Jk0Lz today", "got *** today"},
      {"mixed run inside a path", "/srv/Zx9Qw8Er7Ty6Ui5Op4As3Df2Gh1Jk0Lz", "/srv/Zx9Qw8Er7Ty6Ui5Op4As3Df2Gh1Jk0Lz"},
      {"unterminated private key", "a\n-----BEGIN PRIVATE KEY\nMIIE", "a\n-----BEGIN ***"},
      // An escaped line break ends a value as a real one does, so a later secret of the same word, masked
      // first, does not make the password before it pass for a placeholder.
      {"env file written with printf", R"(printf 'DB_PASSWORD=hunter2hunter2\nGITHUB_TOKEN=ghp_16C7e42F292c6912E7710c838347Ae178B4a\n' > .env)",
       R"(printf 'DB_PASSWORD=***\nGITHUB_TOKEN=ghp_***\n' > .env)"},
      {"env file in a json string", R"({"content":"DB_PASSWORD=hunter2hunter2\r\nAPI_KEY=sk-proj-AbCdEfGhIjKlMnOpQrStUv1234\n"})",
       R"({"content":"DB_PASSWORD=***\r\nAPI_KEY=sk-***\n"})"},
      {"escaped tabs between assignments", R"(echo -e 'user=admin\tpassword=hunter2hunter2\tkey=sk-proj-AbCdEfGhIjKlMnOpQrStUv1234')",
       R"(echo -e 'user=admin\tpassword=***\tkey=sk-***')"},
  };
  for (const SecretCase& c : cases) EXPECT_EQ(redact_secrets(c.input), c.output) << c.name;
}

// Lines of a PostgreSQL password file lose their password, however a tool shows the file; texts with
// the same colons that are no such line stay.
TEST(RedactSecrets, PasswordFileLines) {
  const std::vector<SecretCase> cases{
      {"host, port, database, user", "db.example.com:5432:app:admin:S3cretPass!", "db.example.com:5432:app:admin:***"},
      {"wildcards", "*:*:*:postgres:hunter2", "*:*:*:postgres:***"},
      {"escaped colons and backslashes, a password with colons", R"(localhost:5432:my\:db:ad\\min:pa:ss\:word)",
       R"(localhost:5432:my\:db:ad\\min:***)"},
      {"escaped IPv6 host", R"(fe80\:\:1:5433:app:me:pw1)", R"(fe80\:\:1:5433:app:me:***)"},
      {"a shown file with a comment and a CRLF line",
       "$ cat ~/.pgpass\n# staging\nstaging.internal:6432:*:deploy:pa ss w0rd\r\n127.0.0.1:*:shop:shop_ro:x\n",
       "$ cat ~/.pgpass\n# staging\nstaging.internal:6432:*:deploy:***\r\n127.0.0.1:*:shop:shop_ro:***\n"},
      {"numbered by a file viewer", "     1\u2192db.example.com:5432:app:admin:S3cretPass!\n     2\u2192*:*:*:pg:hunter2",
       "     1\u2192db.example.com:5432:app:admin:***\n     2\u2192*:*:*:pg:***"},
      {"numbered by cat -n", "     1\tdb:5432:app:admin:S3cretPass!", "     1\tdb:5432:app:admin:***"},
      // Look-alikes.
      {"clock time", "12:30:45", "12:30:45"},
      {"clock time with more fields", "12:30:45:00:01", "12:30:45:00:01"},
      {"timestamp and log level", "2027-01-03T12:30:45:INFO:started", "2027-01-03T12:30:45:INFO:started"},
      {"IPv6 address", "2001:db8:85a3:0:0:8a2e:370:7334", "2001:db8:85a3:0:0:8a2e:370:7334"},
      {"IPv6 address with a number second", "2001:4860:ab12:cd34:5:6:7:8", "2001:4860:ab12:cd34:5:6:7:8"},
      {"MAC address", "00:11:22:33:44:55", "00:11:22:33:44:55"},
      {"host and port", "db.example.com:5432", "db.example.com:5432"},
      {"Windows path", R"(C:\Users\me\AppData\Roaming\postgresql\pgpass.conf)",
       R"(C:\Users\me\AppData\Roaming\postgresql\pgpass.conf)"},
      {"Windows path with a line number", R"(C:\src\app.c:12:5:error:x)", R"(C:\src\app.c:12:5:error:x)"},
      {"diagnostic with a column", "main.c:42:10:error:expected", "main.c:42:10:error:expected"},
      {"diagnostic of a path", "src/db.c:42:app:admin:x", "src/db.c:42:app:admin:x"},
      {"log line", "2027-01-03 12:30:45 ERROR db:5432:app: connection refused",
       "2027-01-03 12:30:45 ERROR db:5432:app: connection refused"},
      {"logger name second", "WARNING:urllib3.connectionpool:Retrying:after:a reset",
       "WARNING:urllib3.connectionpool:Retrying:after:a reset"},
      {"passwd line", "root:x:0:0:root:/root:/bin/bash", "root:x:0:0:root:/root:/bin/bash"},
      {"search path", "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin", "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"},
      {"blank user", "db:5432:app: admin:pw", "db:5432:app: admin:pw"},
      {"no password", "db:5432:app:admin:", "db:5432:app:admin:"},
      {"six-digit port", "db:543210:app:admin:pw", "db:543210:app:admin:pw"},
      // A line written by a command, as one quoted argument.
      {"appended by echo", "echo 'db.example.com:5432:app:admin:S3cretPass!' >> ~/.pgpass",
       "echo 'db.example.com:5432:app:admin:***' >> ~/.pgpass"},
      {"written by printf", R"(printf '%s\n' "*:*:*:postgres:hunter2" > .pgpass)",
       R"(printf '%s\n' "*:*:*:postgres:***" > .pgpass)"},
      {"two lines in one printf", R"(printf 'db:5432:app:admin:pw one\nstaging:*:*:deploy:pw2\n' > ~/.pgpass && chmod 600 ~/.pgpass)",
       R"(printf 'db:5432:app:admin:***\nstaging:*:*:deploy:***\n' > ~/.pgpass && chmod 600 ~/.pgpass)"},
      {"an escaped quote in the password", R"(echo "db:5432:app:admin:pa\"ss"|tee -a .pgpass)",
       R"(echo "db:5432:app:admin:***"|tee -a .pgpass)"},
      {"held in a variable", "LINE='db:5432:app:admin:hunter2'; echo \"$LINE\" >> ~/.pgpass",
       "LINE='db:5432:app:admin:***'; echo \"$LINE\" >> ~/.pgpass"},
      // Quoted look-alikes.
      {"quoted URL with a port", "curl 'http://db.example.com:5432/app' -o out", "curl 'http://db.example.com:5432/app' -o out"},
      {"quoted database URL", R"(psql "postgres://db.example.com:5432/app?sslmode=require")",
       R"(psql "postgres://db.example.com:5432/app?sslmode=require")"},
      {"quoted host:port list", "PGHOST='db1:5432,db2:5432,db3:5432' psql", "PGHOST='db1:5432,db2:5432,db3:5432' psql"},
      {"quoted timestamps", "date -d '2027-01-03 12:30:45' +%s; echo \"12:30:45:00:01\"",
       "date -d '2027-01-03 12:30:45' +%s; echo \"12:30:45:00:01\""},
      {"quoted IPv6 addresses", "ping -6 'fe80::1' && echo \"2001:db8:85a3:0:0:8a2e:370:7334\"",
       "ping -6 'fe80::1' && echo \"2001:db8:85a3:0:0:8a2e:370:7334\""},
      {"docker port bindings", R"(docker run -p '8080:80' -p "127.0.0.1:5432:5432" -p '127.0.0.1:53:53/udp' img)",
       R"(docker run -p '8080:80' -p "127.0.0.1:5432:5432" -p '127.0.0.1:53:53/udp' img)"},
      {"ssh forwarding", "ssh -L '127.0.0.1:5432:db.internal:5432' bastion", "ssh -L '127.0.0.1:5432:db.internal:5432' bastion"},
      {"scp and rsync", "scp 'build:/srv/app/log.txt' . && rsync -a \"me@host:dir/\" out",
       "scp 'build:/srv/app/log.txt' . && rsync -a \"me@host:dir/\" out"},
      {"grep for a diagnostic", "grep -n 'main.c:42:10:error:expected' build.log", "grep -n 'main.c:42:10:error:expected' build.log"},
      {"quoted diagnostic of a path", "echo \"src/db.c:42:app:admin:x\"", "echo \"src/db.c:42:app:admin:x\""},
      {"quoted passwd line", "echo 'root:x:0:0:root:/root:/bin/bash' >> /etc/passwd",
       "echo 'root:x:0:0:root:/root:/bin/bash' >> /etc/passwd"},
      {"quoted redis address with a database number", "echo 'cache:6379:0:default:x'", "echo 'cache:6379:0:default:x'"},
      {"quoted search path", R"(export PATH="/usr/local/bin:/usr/bin:/bin")", R"(export PATH="/usr/local/bin:/usr/bin:/bin")"},
      {"quoted logger line", "echo 'WARNING:urllib3.connectionpool:Retrying:after:a reset'",
       "echo 'WARNING:urllib3.connectionpool:Retrying:after:a reset'"},
      {"quoted line without a password", "echo 'db:5432:app:admin:' >> ~/.pgpass", "echo 'db:5432:app:admin:' >> ~/.pgpass"},
      {"unterminated quote", "echo 'db:5432:app:admin:pw >> ~/.pgpass", "echo 'db:5432:app:admin:pw >> ~/.pgpass"},
      {"quote inside a word", "echo x'db:5432:app:admin:pw'y", "echo x'db:5432:app:admin:pw'y"},
  };
  for (const SecretCase& c : cases) {
    const std::string once = redact_secrets(c.input);
    EXPECT_EQ(once, c.output) << c.name;
    EXPECT_EQ(redact_secrets(once), once) << c.name;
  }
}

TEST(RedactJsonStrings, MasksTextsButNotStructuralMembers) {
  const std::string token = "ghp_16C7e42F292c6912E7710c838347Ae178B4a";
  support::Json item = {{"threadId", token},
                        {"status", token},
                        {"kind", token},
                        {"id", token},
                        {"text", "pushed with " + token},
                        {"items", {token, 42, nullptr}},
                        {"nested", {{"turnId", token}, {"detail", token}}}};
  redact_json_strings(item);
  EXPECT_EQ(item["threadId"], token);
  EXPECT_EQ(item["status"], token);
  EXPECT_EQ(item["kind"], token);
  EXPECT_EQ(item["id"], token);
  EXPECT_EQ(item["text"], "pushed with ghp_***");
  EXPECT_EQ(item["items"], (support::Json{"ghp_***", 42, nullptr}));
  EXPECT_EQ(item["nested"]["turnId"], token);
  EXPECT_EQ(item["nested"]["detail"], "ghp_***");
}

TEST(RedactHelpers, KeyNamesAndPlaceholders) {
  for (const char* name : {"api_key", "dbPassword", "client-secret", "X_AUTH_TOKEN", "passthroughToken"})
    EXPECT_TRUE(is_secret_key_name(name)) << name;
  for (const char* name : {"keyboardLayout", "author", "passthrough", "monkey", ""}) EXPECT_FALSE(is_secret_key_name(name)) << name;
  for (const char* value : {"", "  ", "${X}", "<key>", "os.environ['K']", "Option<String>", "/etc/app.conf", "none"})
    EXPECT_TRUE(is_placeholder_value(value)) << value;
  for (const char* value : {"hunter22", "/a:b", "nonesuch"}) EXPECT_FALSE(is_placeholder_value(value)) << value;
}

}  // namespace
}  // namespace kavri::server::integration
