-- Rows for velkan-orm: it takes status 'Pending', whatever the id.
-- @PAGES@ is replaced by the address of the demo's page server.
DELETE FROM t_news;
INSERT INTO t_news (id, title, url, content, brief, status) VALUES
 (3999, 'id 不大于 4000 的待处理新闻', '@PAGES@/library.html', '', '', 'Pending'),
 (4001, '海川市本周后期将迎来寒潮', '@PAGES@/weather.html', @LONG@, '', 'Pending'),
 (4002, '滨江新区市民图书馆正式开放', '@PAGES@/library.html', '', '', 'Pending'),
 (4003, '东岭至南湾城际铁路开通运营', '@PAGES@/rail.html', '短讯：城际铁路今日开通。', '', 'Pending'),
 (4004, '青禾县晚稻喜获丰收', '@PAGES@/harvest.html', '', '', 'Pending'),
 (4005, '页面已被删除的旧闻', '@PAGES@/no-such-article.html', '', '', 'Pending'),
 (4006, '无法访问的站点', 'http://127.0.0.1:9/unreachable.html', '', '', 'Pending'),
 (4007, '已经写好简报的新闻', '@PAGES@/rail.html', '', '已有简报。', 'Activated');
