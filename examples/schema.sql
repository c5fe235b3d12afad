-- The news table as the demo creates it; the programs need id, url,
-- content, brief and status, and ignore the other columns.
CREATE TABLE IF NOT EXISTS t_news (
  id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  title VARCHAR(512) NULL,
  url VARCHAR(2048) NULL,
  content LONGTEXT NULL,
  brief TEXT NULL,
  status VARCHAR(32) NULL
) DEFAULT CHARSET=utf8mb4;
